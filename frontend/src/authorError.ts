/**
 * A failure whose message is written for the author, so `errorText` shows it as it stands.
 * Every text the code throws on purpose for the author goes through this class (or a subclass);
 * any other error's message is technical and never reaches the screen. Free of imports, so the
 * shell bindings can use it on their own.
 */
export class AuthorError extends Error {
  constructor(text: string) {
    super(text)
    this.name = 'AuthorError'
  }
}
