// The part of node:assert/strict that the tests use, for the browser.
class AssertionError extends Error {
  constructor(message, details = {}) {
    super(message);
    this.name = "AssertionError";
    Object.assign(this, details);
  }
}

function show(value) {
  try {
    return typeof value === "string" ? JSON.stringify(value) : String(JSON.stringify(value) ?? value);
  } catch {
    return String(value);
  }
}

function isDeepEqual(a, b) {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
  if (a instanceof RegExp) return String(a) === String(b);
  const ka = Object.keys(a), kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && isDeepEqual(a[k], b[k]));
}

function matches(error, expected, message) {
  if (expected === undefined) return;
  if (expected instanceof RegExp) {
    if (!expected.test(String(error))) throw new AssertionError(message ?? `${error} does not match ${expected}`);
    return;
  }
  if (typeof expected === "function") {
    if (expected.prototype !== undefined && error instanceof expected) return;
    if (Error.isPrototypeOf(expected) || expected === Error) throw new AssertionError(message ?? `${error} is not a ${expected.name}`);
    if (expected(error) !== true) throw new AssertionError(message ?? `the validation of ${error} failed`);
    return;
  }
  for (const [key, want] of Object.entries(expected)) {
    const got = error?.[key];
    const ok = want instanceof RegExp && typeof got === "string" ? want.test(got) : isDeepEqual(got, want);
    if (!ok) throw new AssertionError(message ?? `${error}: ${key} is ${show(got)}, expected ${show(want)}`);
  }
}

function assert(value, message) {
  assert.ok(value, message);
}
assert.AssertionError = AssertionError;
assert.ok = (value, message) => {
  if (!value) throw new AssertionError(message ?? `expected a true value, got ${show(value)}`);
};
assert.fail = (message) => {
  throw new AssertionError(message ?? "failed");
};
assert.equal = assert.strictEqual = (actual, expected, message) => {
  if (!Object.is(actual, expected)) throw new AssertionError(message ?? `${show(actual)} !== ${show(expected)}`, { actual, expected });
};
assert.notEqual = assert.notStrictEqual = (actual, expected, message) => {
  if (Object.is(actual, expected)) throw new AssertionError(message ?? `${show(actual)} === ${show(expected)}`);
};
assert.deepEqual = assert.deepStrictEqual = (actual, expected, message) => {
  if (!isDeepEqual(actual, expected)) throw new AssertionError(message ?? `${show(actual)} is not deeply equal to ${show(expected)}`, { actual, expected });
};
assert.match = (string, regexp, message) => {
  if (!regexp.test(string)) throw new AssertionError(message ?? `${show(string)} does not match ${regexp}`);
};
assert.throws = (fn, expected, message) => {
  if (typeof expected === "string") [message, expected] = [expected, undefined];
  try {
    fn();
  } catch (error) {
    matches(error, expected, message);
    return;
  }
  throw new AssertionError(message ?? "missing expected exception");
};
assert.rejects = async (promiseOrFn, expected, message) => {
  if (typeof expected === "string") [message, expected] = [expected, undefined];
  try {
    await (typeof promiseOrFn === "function" ? promiseOrFn() : promiseOrFn);
  } catch (error) {
    matches(error, expected, message);
    return;
  }
  throw new AssertionError(message ?? "missing expected rejection");
};

export default assert;
export { AssertionError };
