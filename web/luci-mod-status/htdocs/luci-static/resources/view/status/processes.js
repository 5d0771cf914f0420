'use strict';
'require view';
'require fs';

/* Processes: every process of the router with its owner, command, CPU
 * share and memory, as ps reports them. */

var columns = ['pid', 'user', 'ppid', 'stat', 'vsz', 'pcpu', 'args'];

// ps prints one line per process; the command (last) may hold blanks.
function parse(text) {
	return String(text).split(/\n/).filter(function(l) { return l.trim() !== ''; }).map(function(line) {
		var m = line.trim().match(/^(\d+)\s+(\S+)\s+(\d+)\s+(\S+)\s+(\d+)\s+([\d.]+)\s+(.*)$/);
		return m ? { pid: +m[1], user: m[2], ppid: +m[3], stat: m[4], vsz: +m[5], cpu: m[6], command: m[7] } : null;
	}).filter(function(p) { return p !== null; });
}

return view.extend({
	load: function() {
		return fs.exec('/bin/ps', ['-A', '-o', columns.map(function(c) { return c + '='; }).join(',')]).then(function(res) {
			if (res.code !== 0)
				throw new Error(_('Unable to list the processes: %s').format(res.stderr || res.code));
			return parse(res.stdout);
		});
	},

	render: function(processes) {
		var titles = [_('PID'), _('Owner'), _('Command'), _('CPU usage (%)'), _('Memory (VSZ)')];
		// narrow screens show each cell's title in place of the header row
		var cell = function(i, text) { return E('td', { 'class': 'td', 'data-title': titles[i] }, [text]); };
		var rows = processes.map(function(p) {
			return E('tr', { 'class': 'tr', 'data-pid': p.pid }, [
				cell(0, String(p.pid)),
				cell(1, p.user),
				cell(2, p.command),
				cell(3, '%s%%'.format(p.cpu)),
				cell(4, '%d KiB'.format(p.vsz))
			]);
		});
		return E([
			E('h2', {}, [_('Processes')]),
			E('div', { 'class': 'cbi-map-descr' }, [_('The processes running on the router.')]),
			E('table', { 'class': 'table', 'id': 'processes' }, [
				E('tr', { 'class': 'tr table-titles' }, titles
					.map(function(t) { return E('th', { 'class': 'th' }, [t]); }))
			].concat(rows))
		]);
	},

	handleSave: null,
	handleSaveApply: null,
	handleReset: null
});
