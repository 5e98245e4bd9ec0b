import { withCardDefaults } from "../src/catalog/cardRules";
import type { CardForm, CatalogNode } from "../src/catalog/types";
import { createInitialCatalogState, type CatalogUiState } from "../src/catalog/state";

export interface NodeSpec {
  id: string;
  kind: string;
  title: string;
  card?: Partial<CardForm>;
  children?: NodeSpec[];
}

// Builds a working copy from a small tree under "home".
export function catalogOf(children: NodeSpec[]): CatalogUiState {
  const state = createInitialCatalogState();
  const add = (parent: string, spec: NodeSpec) => {
    const node: CatalogNode = { id: spec.id, kind: spec.kind, title: spec.title, imageSrc: "" };
    state.nodesById[spec.id] = node;
    state.parentById[spec.id] = parent;
    state.childrenByPlaylistId[parent]!.push(spec.id);
    if (spec.card) state.detailsById[spec.id] = withCardDefaults(spec.card);
    if (spec.kind === "playlist") {
      state.childrenByPlaylistId[spec.id] = [];
      for (const child of spec.children ?? []) add(spec.id, child);
    }
  };
  for (const spec of children) add("home", spec);
  return state;
}
