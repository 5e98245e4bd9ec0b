import type { Language } from "../i18n/translate";
import { normalizeForSearch } from "../normalize";

export interface Genre {
  id: string;
  es: string;
  en: string;
}

// The genres the genre field suggests, in the order it suggests them, with their
// names in Spanish and in English. Matching ignores accents and letter case, so a
// text stored without accents ("Accion") names the same genre.
export const GENRE_CATALOG: readonly Genre[] = [
  ["action", "Acción", "Action"],
  ["martial-arts", "Artes Marciales", "Martial Arts"],
  ["adventure", "Aventuras", "Adventure"],
  ["racing", "Carreras", "Racing"],
  ["science-fiction", "Ciencia Ficción", "Science Fiction"],
  ["comedy", "Comedia", "Comedy"],
  ["dementia", "Demencia", "Dementia"],
  ["demons", "Demonios", "Demons"],
  ["sports", "Deportes", "Sports"],
  ["drama", "Drama", "Drama"],
  ["ecchi", "Ecchi", "Ecchi"],
  ["school", "Escolares", "School"],
  ["space", "Espacial", "Space"],
  ["fantasy", "Fantasía", "Fantasy"],
  ["harem", "Harem", "Harem"],
  ["historical", "Histórico", "Historical"],
  ["kids", "Infantil", "Kids"],
  ["josei", "Josei", "Josei"],
  ["games", "Juegos", "Games"],
  ["magic", "Magia", "Magic"],
  ["mecha", "Mecha", "Mecha"],
  ["military", "Militar", "Military"],
  ["mystery", "Misterio", "Mystery"],
  ["music", "Música", "Music"],
  ["parody", "Parodia", "Parody"],
  ["police", "Policía", "Police"],
  ["psychological", "Psicológico", "Psychological"],
  ["slice-of-life", "Recuentos de la vida", "Slice of Life"],
  ["romance", "Romance", "Romance"],
  ["samurai", "Samurai", "Samurai"],
  ["seinen", "Seinen", "Seinen"],
  ["shoujo", "Shoujo", "Shoujo"],
  ["shounen", "Shounen", "Shounen"],
  ["supernatural", "Sobrenatural", "Supernatural"],
  ["super-power", "Superpoderes", "Super Power"],
  ["suspense", "Suspenso", "Suspense"],
  ["horror", "Terror", "Horror"],
  ["vampires", "Vampiros", "Vampires"],
  ["yaoi", "Yaoi", "Yaoi"],
  ["yuri", "Yuri", "Yuri"],
].map(([id, es, en]) => ({ id: id!, es: es!, en: en! }));

const BY_SPANISH_KEY = new Map(GENRE_CATALOG.map((genre) => [normalizeForSearch(genre.es), genre]));
const BY_ENGLISH_KEY = new Map(GENRE_CATALOG.map((genre) => [normalizeForSearch(genre.en), genre]));

export function genreLabel(genre: Genre, language: Language): string {
  return language === "es_mx" ? genre.es : genre.en;
}

function findGenre(key: string): Genre | undefined {
  return BY_SPANISH_KEY.get(key) ?? BY_ENGLISH_KEY.get(key);
}

// The catalog genre a piece of genre text names, in either language.
export function catalogGenreOf(piece: string): Genre | undefined {
  return findGenre(normalizeForSearch(piece));
}

// One piece of a genre text as the page shows it: a catalog genre, typed in either
// language, in the interface language; any other piece as typed.
export function genreDisplayLabel(piece: string, language: Language): string {
  const genre = catalogGenreOf(piece);
  return genre ? genreLabel(genre, language) : piece;
}

function pieces(text: string): string[] {
  return text
    .split(/[,\r\n]/)
    .map((piece) => piece.trim().replace(/\s+/g, " "))
    .filter((piece) => piece !== "");
}

// Reads a genre text into tokens: catalog genres (typed in either language) in the
// interface language, once each; any other piece as typed, once per match key.
export function parseGenreTokens(text: string, language: Language): string[] {
  const tokens: string[] = [];
  const seen = new Set<string>();
  for (const piece of pieces(text)) {
    const key = normalizeForSearch(piece);
    const genre = findGenre(key);
    const identity = genre ? `genre:${genre.id}` : `text:${key}`;
    if (seen.has(identity)) continue;
    seen.add(identity);
    tokens.push(genre ? genreLabel(genre, language) : piece);
  }
  return tokens;
}

export function joinGenreTokens(tokens: readonly string[]): string {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const token of tokens) {
    const key = normalizeForSearch(token);
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(token);
  }
  return kept.join(", ");
}

// The catalog genres not yet chosen whose name in the interface language holds the
// typed text: the user picks among the names shown, so a name in the other language
// ("Infantil" while the page is in English) offers nothing.
export function suggestGenres(language: Language, typed: string, tokens: readonly string[]): string[] {
  const chosen = new Set(tokens.map((token) => findGenre(normalizeForSearch(token))?.id).filter(Boolean));
  const key = normalizeForSearch(typed);
  return GENRE_CATALOG.filter((genre) => !chosen.has(genre.id))
    .map((genre) => genreLabel(genre, language))
    .filter((label) => key === "" || normalizeForSearch(label).includes(key));
}
