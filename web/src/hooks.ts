// Hooks through which screens take over card clicks and the reminders runtime
// without the page shell importing them; until they are set, media cards do nothing
// on a click.
export const appHooks: {
  openCardCounter: ((id: string) => void) | null;
  openCardEdit: ((id: string) => void) | null;
  initializeNotificationsRuntime: () => Promise<void>;
} = {
  openCardCounter: null,
  openCardEdit: null,
  initializeNotificationsRuntime: async () => {},
};
