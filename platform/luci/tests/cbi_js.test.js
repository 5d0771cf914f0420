'use strict';
// The browser-side validators of cbi.js give the same answers as the
// server's for the shared table of cases.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const root = path.join(__dirname, '..');
const code = fs.readFileSync(path.join(root, 'www/luci-static/resources/cbi.js'), 'utf8');
const cases = JSON.parse(fs.readFileSync(path.join(__dirname, 'datatype_cases.json'), 'utf8'));
const sandbox = { document: {}, window: {} };
vm.createContext(sandbox);
vm.runInContext(code, sandbox);

for (const [type, value, expected] of cases) {
  test(`${expected ? 'accepts' : 'rejects'} ${type} ${JSON.stringify(value)}`, () => {
    assert.equal(sandbox.cbi_validate_value(type, value), expected);
  });
}

test('an empty optional field is valid, an empty required one is not', () => {
  const field = (value, optional) => ({
    value, className: 'cbi-input-text',
    getAttribute: (name) => (name === 'data-type' ? 'range(1,9999)' : name === 'data-optional' ? String(optional) : null)
  });
  const f1 = field('', true);
  assert.equal(sandbox.cbi_validate_field(f1), true);
  const f2 = field('', false);
  assert.equal(sandbox.cbi_validate_field(f2), false);
  assert.match(f2.className, /cbi-input-invalid/);
  const f3 = field('0', true);
  assert.equal(sandbox.cbi_validate_field(f3), false);
  f3.value = '5';
  assert.equal(sandbox.cbi_validate_field(f3), true);
  assert.doesNotMatch(f3.className, /cbi-input-invalid/);
});

test('an expression naming a check the browser lacks is left to the server, all of it', () => {
  const field = (type, value) => ({
    value, className: 'cbi-input-text',
    getAttribute: (name) => (name === 'data-type' ? type : name === 'data-optional' ? 'false' : null)
  });
  for (const type of ["fieldvalidation('^[a-z]+$',0)", "or(ipaddr,fieldvalidation('^[%%config]+$',0))", 'list(netmask)']) {
    for (const value of ['', 'not an address', '%any']) {
      const f = field(type, value);
      assert.equal(sandbox.cbi_validate_field(f), true, `${type} ${value}`);
      assert.doesNotMatch(f.className, /cbi-input-invalid/);
    }
  }
  // a known check still runs; an unknown one alone passes no value
  assert.equal(sandbox.cbi_validate_field(field('ipaddr', 'not an address')), false);
  assert.equal(sandbox.cbi_validate_value('no_such_type', 'x'), false);
});
