'use strict';
// The browser-side datatype checks (validation.js, loaded by the client
// library's own module loader) give the router's answers for the table of
// cases the router's checks are tested against. An expression the browser
// cannot read is left unchecked, for the router to judge when the form is
// stored: the table's few of them are named here, so that no other case
// slips out of the comparison.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const resources = path.join(__dirname, '../www/luci-static/resources');
const cases = JSON.parse(fs.readFileSync(path.join(__dirname, '../../luci/tests/datatype_cases.json'), 'utf8'));

// Expressions of the table that the browser leaves to the router: negation
// by "!" (the browser knows neg()), a quoted comma without its backslash,
// which splits the text on both sides, and an expression cut short.
const LEFT_TO_THE_ROUTER = ['!port', 'or(ip4addr,"a,b")', 'range(1,9'];

// The client library in a context of its own; its module loader reads the
// files from the source tree where the browser would fetch them.
async function loadValidation() {
  const context = vm.createContext({
    document: { readyState: 'complete', addEventListener() {}, dispatchEvent() {} },
    CustomEvent: class {},
    fetch: async (url) => ({
      ok: true,
      text: async () => fs.readFileSync(path.join(resources, url.replace(/^\/luci-static\/resources\//, '')), 'utf8'),
    }),
  });
  context.window = context;
  vm.runInContext(fs.readFileSync(path.join(resources, 'luci.js'), 'utf8'), context);
  return vm.runInContext('new LuCI({})', context).require('validation');
}

test('the table of cases: the router\'s answers, or left unchecked', async (t) => {
  const validation = await loadValidation();
  const unread = new Set();
  for (const [type, value, expected] of cases) {
    let step = null;
    try { step = validation.compile(type); } catch (e) { unread.add(type); }
    if (step) {
      // The check itself, as the router's verify() runs it.
      await t.test(`${expected ? 'accepts' : 'rejects'} ${type} ${JSON.stringify(value)}`, () => {
        assert.equal(validation.create(null, type, false).apply(step, value), expected);
      });
    } else {
      await t.test(`leaves ${type} ${JSON.stringify(value)} to the router`, () => {
        const field = { value, classList: { toggle() {} }, removeAttribute() {}, setAttribute() {}, dispatchEvent() {} };
        assert.equal(validation.create(field, type, false).validate(), true);
      });
    }
  }
  assert.deepEqual([...unread].sort(), LEFT_TO_THE_ROUTER);
});

// Names the browser does not know (the router's own validators among them;
// on the router an unknown name is an error of the page) leave the whole
// expression to the router.
test('an expression naming a check the browser lacks is left to the router', async () => {
  const validation = await loadValidation();
  for (const type of ['no_such_type', "or(ipaddr,fieldvalidation('^[%%config]+$',0))"]) {
    const field = { value: '%any', classList: { toggle() {} }, removeAttribute() {}, setAttribute() {}, dispatchEvent() {} };
    assert.equal(validation.create(field, type, false).validate(), true, type);
  }
});
