// Sequence numbers of the commands that read or write the catalog's series rows
// (catalog load and save, the reminder commands). The back end runs them one after
// another in the order they were sent, so the answer to command n shows every write
// of the commands sent before it. A number is taken the moment a command is sent.

let lastSequence = 0;
const sequenceOfAnswer = new WeakMap<object, number>();

// Sends a command with the next number and marks its answer (an object) with it.
export function sendInSequence<T>(send: (sequence: number) => Promise<T>): Promise<T> {
  lastSequence += 1;
  const sequence = lastSequence;
  return send(sequence).then((answer) => {
    if (answer !== null && typeof answer === "object") sequenceOfAnswer.set(answer, sequence);
    return answer;
  });
}

// The number of the command that gave this answer; 0 for a value no such command gave.
export function answerSequence(answer: unknown): number {
  return answer !== null && typeof answer === "object" ? (sequenceOfAnswer.get(answer) ?? 0) : 0;
}
