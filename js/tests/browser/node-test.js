// The part of node:test that the tests use, for the browser: tests are collected as the test
// files are imported, then run one after another by run().
const tests = [];

export function test(name, options, fn) {
  if (typeof options === "function") [options, fn] = [{}, options];
  tests.push({ name, options: options ?? {}, fn });
}
export default test;

export async function run(report) {
  const results = [];
  for (const t of tests) {
    if (t.options.skip) {
      results.push({ name: t.name, status: "skip", reason: String(t.options.skip) });
      report?.(results.at(-1));
      continue;
    }
    const started = performance.now();
    try {
      await t.fn({ name: t.name });
      results.push({ name: t.name, status: "pass", ms: performance.now() - started });
    } catch (error) {
      results.push({ name: t.name, status: "fail", ms: performance.now() - started, error: `${error?.stack ?? error}` });
    }
    report?.(results.at(-1));
  }
  return results;
}
