// A small catalog for the end-to-end tests, written through catalog_persist_snapshot.

const TEXT_FIELDS = [
  'name', 'genders', 'tags', 'lifecycleState', 'currentCap', 'airingDays', 'eqToMonL', 'nextCap', 'maxCaps', 'lastView',
  'prequels', 'sequels', 'uniqueRelation', 'imgUrl', 'platform', 'source', 'durationMinutes', 'releaseYear', 'saga',
  'chronologyNote',
];
const FLAGS = ['inLive', 'removed', 'finished', 'watching', 'pending'];

export function fullCard(fields) {
  const card = {};
  for (const key of TEXT_FIELDS) card[key] = key === 'platform' ? '0' : key === 'lifecycleState' ? 'paused' : '';
  for (const key of FLAGS) card[key] = false;
  return { ...card, ...fields };
}

// A catalog of series, all in home: [id, title, card fields] each.
export function seriesAtHome(series) {
  const nodesById = { home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' } };
  const detailsById = {};
  for (const [id, title, card] of series) {
    nodesById[id] = { id, kind: 'anime', title, imageSrc: '' };
    detailsById[id] = fullCard({ name: title, ...card });
  }
  const ids = series.map(([id]) => id);
  return {
    nodesById,
    childrenByPlaylistId: { home: ids },
    parentById: { home: null, ...Object.fromEntries(ids.map((id) => [id, 'home'])) },
    currentPath: ['home'],
    detailsById,
    imageIndexByFingerprint: {},
  };
}

const HOSTILE_TITLE = '<img src=x onerror="document.title=1">Evil & "Co"';

// [id, kind, title, card fields, parent]
const ITEMS = [
  ['pl-shonen', 'playlist', 'Shonen Classics', null, 'home'],
  ['pl-movies', 'playlist', 'Movie Nights', null, 'home'],
  ['pl-big', 'playlist', 'Big Shelf', null, 'home'],
  ['a-frieren', 'anime', 'Frieren', { genders: 'Adventure, Fantasy, Drama', lifecycleState: 'live', watching: true, lastView: '20', maxCaps: '28', currentCap: '24' }, 'home'],
  ['a-mob', 'anime', 'Mob Psycho 100', { genders: 'Action, Comedy', lifecycleState: 'finished', finished: true, lastView: '12', maxCaps: '12', currentCap: '12' }, 'home'],
  ['s-junior', 'spinoff', 'Titan Junior High', { genders: 'Comedy', lifecycleState: 'paused', pending: true, lastView: '3', maxCaps: '12' }, 'home'],
  ['o-hellsing', 'ova', 'Hellsing Ultimate', { genders: 'Action, Horror', lifecycleState: 'finished', lastView: '10', maxCaps: '10', currentCap: '10' }, 'home'],
  ['m-yourname', 'movie', 'Your Name', { releaseYear: '2016', durationMinutes: '107' }, 'home'],
  ['a-evil', 'anime', HOSTILE_TITLE, { lifecycleState: 'paused' }, 'home'],
  ['a-naruto', 'anime', 'Naruto', { lifecycleState: 'finished', watching: true, lastView: '120', maxCaps: '220' }, 'pl-shonen'],
  ['a-bleach', 'anime', 'Bleach', { lifecycleState: 'live', lastView: '300', maxCaps: '366' }, 'pl-shonen'],
  ['m-spirited', 'movie', 'Spirited Away', { releaseYear: '2001' }, 'pl-movies'],
];

const WORDS = ['Naruto', 'Bleach', 'Frieren', 'Monster', 'Haikyu', 'Gintama', 'Trigun', 'Mushishi', 'Akira', 'Berserk'];

export const BIG_COUNT = 2000;

export function buildSeedSnapshot(bigCount = BIG_COUNT) {
  const nodesById = { home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' } };
  const childrenByPlaylistId = { home: [] };
  const parentById = { home: null };
  const detailsById = {};
  for (const [id, kind, title, card, parent] of ITEMS) {
    nodesById[id] = { id, kind, title, imageSrc: '' };
    parentById[id] = parent;
    childrenByPlaylistId[parent].push(id);
    if (kind === 'playlist') childrenByPlaylistId[id] = [];
    else detailsById[id] = fullCard({ name: title, ...card });
  }
  for (let i = 0; i < bigCount; i++) {
    const id = `big-${String(i).padStart(4, '0')}`;
    const title = `${WORDS[i % WORDS.length]} ${WORDS[(i * 7) % WORDS.length]} ${i}`;
    nodesById[id] = { id, kind: 'anime', title, imageSrc: '' };
    parentById[id] = 'pl-big';
    childrenByPlaylistId['pl-big'].push(id);
    detailsById[id] = fullCard({
      name: title,
      genders: i % 3 ? 'Action, Drama' : 'Comedy',
      lifecycleState: ['live', 'paused', 'finished'][i % 3],
      watching: i % 4 === 0,
      lastView: String(i % 50),
      maxCaps: String(24 + (i % 30)),
    });
  }
  return { nodesById, childrenByPlaylistId, parentById, currentPath: ['home'], detailsById, imageIndexByFingerprint: {} };
}

export const SEED = {
  hostileTitle: HOSTILE_TITLE,
  // Playlists first by title, then the rest by title (case and accents ignored).
  homeDefaultOrder: ['pl-big', 'pl-movies', 'pl-shonen', 'a-evil', 'a-frieren', 'o-hellsing', 'a-mob', 's-junior', 'm-yourname'],
  homeDefaultOrderEs: ['pl-big', 'pl-movies', 'pl-shonen', 'a-evil', 'a-frieren', 'o-hellsing', 'a-mob', 's-junior', 'm-yourname'],
  homeByMaxCaps: ['pl-shonen', 'pl-movies', 'pl-big', 'a-frieren', 'a-mob', 's-junior', 'o-hellsing', 'm-yourname', 'a-evil'],
  homeAnime: ['a-evil', 'a-frieren', 'a-mob'],
  homeInLiveOnly: ['pl-big', 'pl-movies', 'pl-shonen', 'a-frieren', 'm-yourname'],
  shonenOrder: ['a-bleach', 'a-naruto'],
};

// Writes the seed catalog; answers {ok: false, error} when the back end cannot take it.
// `bigCount` is the size of the playlist "Big Shelf".
export async function seedCatalog(session, bigCount = BIG_COUNT) {
  const result = await session.invoke('catalog_persist_snapshot', { snapshot: buildSeedSnapshot(bigCount) });
  return result.ok ? { ok: true } : { ok: false, error: String(result.error) };
}
