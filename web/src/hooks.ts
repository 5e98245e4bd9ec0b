// Hooks through which screens take over card clicks without the page shell
// importing them; until they are set, media cards do nothing on a click.
export const appHooks: {
  openCardCounter: ((id: string) => void) | null;
  openCardEdit: ((id: string) => void) | null;
} = {
  openCardCounter: null,
  openCardEdit: null,
};
