// The catalog records exchanged with the back end and kept by the page.

export type NodeKind = "playlist" | "anime" | "ova" | "spinoff" | "movie";

export const SERIES_KINDS: readonly string[] = ["anime", "ova", "spinoff"];

export interface CatalogNode {
  id: string;
  kind: string;
  title: string;
  imageSrc: string;
}

export interface CardForm {
  name: string;
  genders: string;
  tags: string;
  lifecycleState: string;
  currentCap: string;
  airingDays: string;
  eqToMonL: string;
  nextCap: string;
  maxCaps: string;
  lastView: string;
  prequels: string;
  sequels: string;
  uniqueRelation: string;
  imgUrl: string;
  platform: string;
  source: string;
  durationMinutes: string;
  releaseYear: string;
  saga: string;
  chronologyNote: string;
  removed: boolean;
  finished: boolean;
  watching: boolean;
  pending: boolean;
  imageDataUrl: string | null;
}

export interface CatalogSnapshot {
  nodesById: Record<string, CatalogNode>;
  childrenByPlaylistId: Record<string, string[]>;
  parentById: Record<string, string | null>;
  currentPath: string[];
  detailsById: Record<string, Partial<CardForm>>;
  imageIndexByFingerprint: Record<string, string>;
}

export function isSeriesKind(kind: string | undefined): boolean {
  return kind !== undefined && SERIES_KINDS.includes(kind);
}
