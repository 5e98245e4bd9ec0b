// The message of an error as the report shows it: an error object's message, a
// text as it stands, anything else as indented JSON (or its text form).
export function errorMessageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  try {
    const json = JSON.stringify(error, null, 2);
    if (typeof json === "string") return json;
  } catch {
    // A value that cannot be written as JSON falls through to its text form.
  }
  return String(error);
}
