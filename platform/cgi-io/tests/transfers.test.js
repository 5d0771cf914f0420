'use strict';
// The transfer requests through the web server of a booted router: uploads,
// downloads and the settings backup for a logged-in session, and what is
// refused: no session, paths without the grant, links planted to lead a
// transfer to such a path, requests that are not form posts.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loggedIn } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

describe('transfers', () => {
  let s;

  before(async () => { s = await loggedIn(); });
  after(async () => { if (s) await s.close(); });

  const url = (name) => `${s.router.base}/cgi-bin/${name}`;

  function upload(target, data, { sid = s.sid, mode } = {}) {
    const form = new FormData();
    form.append('sessionid', sid);
    form.append('filename', target);
    if (mode) form.append('filemode', mode);
    form.append('filedata', new Blob([data]), 'upload.bin');
    return fetch(url('cgi-upload'), { method: 'POST', body: form });
  }
  const post = (name, fields) => fetch(url(name), { method: 'POST', body: new URLSearchParams(fields) });

  it('writes an upload byte for byte, with its size and checksums', async () => {
    const data = crypto.randomBytes(300000);
    const res = await upload('/tmp/firmware.bin', data);
    assert.equal(res.status, 200);
    assert.deepEqual(await res.json(), {
      size: data.length,
      checksum: crypto.createHash('md5').update(data).digest('hex'),
      sha256sum: crypto.createHash('sha256').update(data).digest('hex'),
    });
    assert.equal(s.router.sh('sha256sum /tmp/firmware.bin').split(' ')[0], crypto.createHash('sha256').update(data).digest('hex'));
    assert.equal(s.router.sh('stat -c %a /tmp/firmware.bin').trim(), '600');
    assert.equal(s.router.sh('ls /tmp | grep -c upload- || true').trim(), '0');
  });

  it('refuses uploads without a session, outside the grants or through a planted link', async () => {
    const shadow = s.router.sh('cat /etc/shadow');
    s.router.sh('rm -f /tmp/firmware.bin /tmp/backup.tar.gz && ln -s /etc/shadow /tmp/backup.tar.gz');
    const cases = [
      ['/tmp/firmware.bin', { sid: '' }],
      ['/tmp/firmware.bin', { sid: '0123456789abcdef0123456789abcdef' }],
      ['/etc/shadow', {}],
      ['/tmp/../etc/shadow', {}],
      ['/tmp/backup.tar.gz', {}],
    ];
    for (const [target, opts] of cases) {
      const res = await upload(target, 'root::0:0:99999:7:::\n', opts);
      assert.equal(res.status, 403, `${target} ${JSON.stringify(opts)}`);
    }
    assert.equal(s.router.sh('cat /etc/shadow'), shadow);
    assert.equal(s.router.sh('test -e /tmp/firmware.bin && echo there || echo absent').trim(), 'absent');
    s.router.sh('rm -f /tmp/backup.tar.gz');
  });

  it('sends a granted file under a safe name, and refuses others', async () => {
    const data = crypto.randomBytes(4096);
    s.router.sh('cat > /dev/mtdblock3', data);
    let res = await post('cgi-download', { sessionid: s.sid, path: '/dev/mtdblock3', filename: 'fa"ctory\r\n.bin',
      mimetype: 'application/octet-stream' });
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-disposition'), 'attachment; filename="fa_ctory__.bin"');
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), data);

    s.router.sh('ln -s /etc/shadow /dev/mtdblock9');
    for (const p of ['/etc/shadow', '/dev/mtdblock9', '/dev/../etc/shadow']) {
      res = await post('cgi-download', { sessionid: s.sid, path: p });
      assert.equal(res.status, 403, p);
    }
    res = await post('cgi-download', { path: '/dev/mtdblock3' });
    assert.equal(res.status, 403, 'no session');
  });

  it('makes the backup of the settings as tar.gz', async () => {
    let res = await post('cgi-backup', { sessionid: s.sid });
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-disposition'), /^attachment; filename="backup-router-\d{4}-\d\d-\d\d\.tar\.gz"$/);
    const file = path.join(os.tmpdir(), `backup-${process.pid}.tar.gz`);
    fs.writeFileSync(file, Buffer.from(await res.arrayBuffer()));
    const names = execFileSync('tar', ['-tzf', file], { encoding: 'utf8' }).trim().split('\n');
    fs.rmSync(file);
    assert.ok(names.includes('etc/config/network') && names.includes('etc/config/system'), names.join(' '));
    assert.ok(names.every((n) => n.startsWith('etc/config')), names.join(' '));
    res = await post('cgi-backup', { sessionid: 'nosuchsession' });
    assert.equal(res.status, 403);
  });

  it('takes form posts only', async () => {
    for (const name of ['cgi-upload', 'cgi-download', 'cgi-backup']) {
      const res = await fetch(url(name));
      assert.notEqual(res.status, 200, name);
    }
    const res = await fetch(url('cgi-upload'), { method: 'POST', headers: { 'Content-Type': 'multipart/form-data; boundary=x' },
      body: '--x\r\nContent-Disposition: form-data; name="sessionid"\r\n\r\nabc' });
    assert.equal(res.status, 400);
  });
});
