'use strict';
'require view';
'require rpc';
'require ui';

/* Startup: the start scripts in start order, each enabled or disabled at
 * boot, and started, restarted or stopped now. */

var callInitList = rpc.declare({ object: 'luci', method: 'getInitList', expect: { '': {} } });
var callInitAction = rpc.declare({ object: 'luci', method: 'setInitAction', params: ['name', 'action'], expect: { result: false } });

// The columns; narrow screens show each cell's title in place of the header row.
var titles = [_('Start order'), _('Start script'), ''];

return view.extend({
	load: function() {
		return callInitList();
	},

	handleAction: function(name, action, ev) {
		var button = ev.currentTarget;
		button.disabled = true;
		return callInitAction(name, action).then(function(ok) {
			if (ok !== true)
				throw new Error(_('Command failed'));
		}).catch(function(err) {
			ui.addNotification(null, E('p', {}, [_('Unable to %s "%s": %s').format(action, name, err.message)]), 'error');
		}).then(function() {
			button.disabled = false;
			if (action === 'enable' || action === 'disable')
				return callInitList().then(L.bind(function(list) { this.renderRows(list); }, this));
		}.bind(this));
	},

	renderRows: function(list) {
		var self = this;
		var names = Object.keys(list).sort(function(a, b) {
			var ia = list[a].index === undefined ? 100 : list[a].index, ib = list[b].index === undefined ? 100 : list[b].index;
			return ia - ib || (a > b) - (a < b);
		});
		var button = function(name, action, label, style) {
			return E('button', { 'class': 'btn cbi-button-' + style, 'data-action': action,
				'click': L.bind(self.handleAction, self, name, action) }, [label]);
		};
		var rows = names.map(function(name) {
			var s = list[name];
			return E('tr', { 'class': 'tr', 'data-name': name }, [
				E('td', { 'class': 'td', 'data-title': titles[0] }, [s.index === undefined ? '' : String(s.index)]),
				E('td', { 'class': 'td', 'data-title': titles[1] }, [name]),
				E('td', { 'class': 'td', 'data-title': titles[2] }, [
					s.enabled ? button(name, 'disable', _('Enabled'), 'positive') : button(name, 'enable', _('Disabled'), 'negative'),
					' ', button(name, 'start', _('Start'), 'action'),
					' ', button(name, 'restart', _('Restart'), 'action'),
					' ', button(name, 'stop', _('Stop'), 'action')
				])
			]);
		});
		var table = this.table;
		while (table.rows.length > 1)
			table.deleteRow(1);
		rows.forEach(function(r) { table.appendChild(r); });
	},

	render: function(list) {
		var table = this.table = E('table', { 'class': 'table', 'id': 'initscripts' }, [
			E('tr', { 'class': 'tr table-titles' }, titles.map(function(t) {
				return E('th', { 'class': 'th' }, [t]);
			}))
		]);
		this.renderRows(list);
		return E([
			E('h2', {}, [_('Startup')]),
			E('div', { 'class': 'cbi-section' }, [
				E('div', { 'class': 'cbi-section-descr' }, [_('Enable or disable the start scripts that run at boot, or start, restart and stop their services now.')]),
				table
			])
		]);
	},

	handleSave: null,
	handleSaveApply: null,
	handleReset: null
});
