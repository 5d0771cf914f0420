'use strict';
'require view';
'require rpc';

/* Mount Points: the mounted file systems with their size and use. */

var callMountPoints = rpc.declare({ object: 'luci', method: 'getMountPoints', expect: { result: [] } });

function size(bytes) {
	var units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'], i = 0, n = +bytes || 0;
	while (n >= 1024 && i < units.length - 1) {
		n /= 1024;
		i++;
	}
	return i ? '%.2f %s'.format(n, units[i]) : '%d B'.format(n);
}

return view.extend({
	load: function() {
		return callMountPoints();
	},

	render: function(mounts) {
		var titles = [_('Filesystem'), _('Mount Point'), _('Type'), _('Available'), _('Used')];
		// narrow screens show each cell's title in place of the header row
		var cell = function(i, text) { return E('td', { 'class': 'td', 'data-title': titles[i] }, [text]); };
		var rows = (Array.isArray(mounts) ? mounts : []).map(function(m) {
			var used = m.size - m.free;
			return E('tr', { 'class': 'tr', 'data-mount': m.mount }, [
				cell(0, m.device),
				cell(1, m.mount),
				cell(2, m.type || ''),
				cell(3, m.size === undefined ? '' : '%s / %s'.format(size(m.avail), size(m.size))),
				cell(4, m.size ? '%s (%d%%)'.format(size(used), Math.round(100 * used / m.size)) : '-')
			]);
		});
		return E([
			E('h2', {}, [_('Mount Points')]),
			E('div', { 'class': 'cbi-section' }, [
				E('h3', {}, [_('Mounted file systems')]),
				E('table', { 'class': 'table', 'id': 'mounts' }, [
					E('tr', { 'class': 'tr table-titles' }, titles
						.map(function(t) { return E('th', { 'class': 'th' }, [t]); }))
				].concat(rows))
			])
		]);
	},

	handleSave: null,
	handleSaveApply: null,
	handleReset: null
});
