// What the catalog toolbar holds: search text, sort and the advanced filters. It
// lives as long as the page and is never saved.

export const SORT_KEYS = ["updated_desc", "title_asc", "title_desc", "last_view_desc", "max_caps_desc"] as const;
export type SortKey = (typeof SORT_KEYS)[number];

export const KIND_FILTERS = ["all", "anime", "ova", "spinoff", "movie", "playlist"] as const;
export type KindFilter = (typeof KIND_FILTERS)[number];

export const STATUS_FILTERS = ["all", "active", "finished"] as const;
export type StatusFilter = (typeof STATUS_FILTERS)[number];

export interface CatalogAdvancedFilters {
  kind: KindFilter;
  status: StatusFilter;
  genders: string;
  tags: string;
  lastViewMin: string;
  maxCapsMin: string;
  currentCapMin: string;
  inLiveOnly: boolean;
}

export interface CatalogToolbarState {
  searchQuery: string;
  sortBy: SortKey;
  isFiltersMenuOpen: boolean;
  advancedFilters: CatalogAdvancedFilters;
}

export function defaultAdvancedFilters(): CatalogAdvancedFilters {
  return {
    kind: "all",
    status: "all",
    genders: "",
    tags: "",
    lastViewMin: "",
    maxCapsMin: "",
    currentCapMin: "",
    inLiveOnly: false,
  };
}

export function createToolbarState(): CatalogToolbarState {
  return { searchQuery: "", sortBy: "title_asc", isFiltersMenuOpen: false, advancedFilters: defaultAdvancedFilters() };
}

export function isSortKey(value: unknown): value is SortKey {
  return typeof value === "string" && (SORT_KEYS as readonly string[]).includes(value);
}

export function isKindFilter(value: unknown): value is KindFilter {
  return typeof value === "string" && (KIND_FILTERS as readonly string[]).includes(value);
}

export function isStatusFilter(value: unknown): value is StatusFilter {
  return typeof value === "string" && (STATUS_FILTERS as readonly string[]).includes(value);
}

// A search, a filter away from its default, or a numeric sort changes which cards show
// and where, so a single card can then never be redrawn in place.
export function hasActiveCatalogCriteria(toolbar: CatalogToolbarState): boolean {
  if (toolbar.searchQuery.trim() !== "") return true;
  if (toolbar.sortBy === "last_view_desc" || toolbar.sortBy === "max_caps_desc") return true;
  const defaults = defaultAdvancedFilters();
  return (Object.keys(defaults) as (keyof CatalogAdvancedFilters)[]).some(
    (key) => toolbar.advancedFilters[key] !== defaults[key],
  );
}

// Reduces a typed minimum to its digits.
export function digitsOnly(text: string): string {
  return text.replace(/\D+/g, "");
}
