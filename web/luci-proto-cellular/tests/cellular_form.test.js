require('node:test').it('x', () => {});
