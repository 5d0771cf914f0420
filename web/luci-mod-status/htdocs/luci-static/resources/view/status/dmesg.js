'use strict';
'require view';
'require fs';
'require ui';

/* Kernel Log: the kernel's message buffer as dmesg prints it. */

return view.extend({
	load: function() {
		return fs.exec('/bin/dmesg').then(function(res) {
			if (res.code !== 0)
				throw new Error(_('Unable to read the kernel log: %s').format(res.stderr || res.code));
			return res.stdout || '';
		});
	},

	render: function(log) {
		var lines = String(log).replace(/\n$/, '').split(/\n/).length;
		return E([
			E('h2', {}, [_('Kernel Log')]),
			E('div', { 'id': 'content_syslog' }, [
				E('textarea', {
					'id': 'syslog',
					'style': 'font-size:12px; width:100%',
					'readonly': 'readonly',
					'wrap': 'off',
					'rows': Math.min(lines, 50) + 1
				}, [log])
			])
		]);
	},

	handleSave: null,
	handleSaveApply: null,
	handleReset: null
});
