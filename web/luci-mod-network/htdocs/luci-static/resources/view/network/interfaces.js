'use strict';
'require view';
'require dom';
'require poll';
'require rpc';
'require uci';
'require ui';
'require form';
'require network';
'require advanced_menu as advancedMenu';

/*
 * Interfaces: every interface of the `network` package with its protocol,
 * device and state as the network manager reports it, and the buttons
 * Restart, Stop and Edit. In advanced menu mode also "Add new interface..."
 * and a Delete button per row. An interface whose removal is staged and not
 * applied yet keeps its row, marked, with Restart and Edit (and Delete)
 * disabled. Edit opens the interface's form in a dialog, with the tabs
 * "General Settings" and "Advanced Settings" built by the module of its
 * protocol; Save there stages the change, the page's Save & Apply applies
 * what the session has staged.
 */

var callDump = rpc.declare({ object: 'network.interface', method: 'dump', expect: { 'interface': [] } });
var callChanges = rpc.declare({ object: 'uci', method: 'changes', params: ['config'], expect: { changes: [] } });

// The list's columns; narrow screens show each cell's title in place of the header row.
var columns = [_('Interface'), _('Protocol'), _('Status'), _('Actions')];

// Rejects when the bus or the gateway refuses the call.
function callInterface(name, method) {
	return rpc.declare({ object: 'network.interface.' + name, method: method, reject: true })();
}

// The names of the interfaces whose removal the session has staged.
function stagedRemovals(changes) {
	var removed = {};
	(Array.isArray(changes) ? changes : []).forEach(function(c) {
		if (Array.isArray(c) && c[0] === 'remove' && c.length === 2)
			removed[c[1]] = true;
		else if (Array.isArray(c) && c[0] === 'add' && removed[c[1]])
			delete removed[c[1]];
	});
	return removed;
}

function statusOf(dump, name) {
	return dump.filter(function(s) { return s['interface'] === name; })[0] || null;
}

// What the network manager reports of the interface, as text.
function statusText(st, errorTexts) {
	if (!st)
		return [E('em', {}, [_('Not present in the network manager')])];
	var lines = [];
	if (st.up) {
		lines.push([_('Uptime'), '%t'.format(st.uptime || 0)]);
		(st['ipv4-address'] || []).forEach(function(a) {
			lines.push([_('IPv4'), '%s/%d'.format(a.address, a.mask)]);
		});
	}
	else {
		lines.push([_('Status'), st.pending ? _('Starting') : (st.available === false ? _('Not available') : _('Not started'))]);
	}
	(errorTexts || []).forEach(function(text) {
		lines.push([_('Error'), text]);
	});
	return lines.map(function(l) {
		return E('div', { 'class': 'ifacestatus-line' }, [E('strong', {}, [l[0] + ': ']), l[1]]);
	});
}

return view.extend({
	load: function() {
		return Promise.all([
			advancedMenu.query(),
			network.getNetworks(),
			L.resolveDefault(callDump(), []),
			L.resolveDefault(callChanges('network'), []),
			network.getProtocolHandlers()
		]);
	},

	render: function(data) {
		this.advanced = data[0];
		this.handlers = data[4] || {};
		this.table = E('table', { 'class': 'table', 'id': 'cbi-network-interface' }, [
			E('tr', { 'class': 'tr table-titles' }, columns.map(function(t) {
				return E('th', { 'class': 'th' }, [t]);
			}))
		]);
		this.renderRows(data[1], data[2], data[3]);

		var self = this;
		poll.add(function() {
			// an open dialog holds edits of the package: no reload meanwhile
			if (document.body.classList.contains('modal-overlay-active'))
				return;
			return self.refresh();
		});

		return E([
			E('h2', {}, [_('Interfaces')]),
			E('div', { 'class': 'cbi-section' }, [
				E('h3', {}, [_('Interface Overview')]),
				this.table,
				this.advanced ? E('div', { 'class': 'cbi-section-create' }, [
					E('button', { 'class': 'cbi-button cbi-button-add', 'id': 'add-interface',
						'click': L.bind(this.handleAdd, this) }, [_('Add new interface...')])
				]) : null
			])
		]);
	},

	// One row per interface of the staged configuration (loopback aside),
	// then one per interface whose removal is staged.
	renderRows: function(networks, dump, changes) {
		var self = this, table = this.table;
		this.dump = dump;
		var removed = stagedRemovals(changes);
		var rows = networks.map(function(net) {
			return self.renderRow(net.getName(), net, false);
		});
		Object.keys(removed).sort().forEach(function(name) {
			if (name === 'loopback' || uci.get('network', name))
				return;
			var st = statusOf(dump, name);
			rows.push(self.renderRow(name, network.getProtocol((st && st.proto) || 'none', name), true));
		});
		if (!rows.length)
			rows.push(E('tr', { 'class': 'tr placeholder' }, [
				E('td', { 'class': 'td', 'colspan': 4 }, [E('em', {}, [_('There are no interfaces.')])])
			]));

		// The same rows as shown: new texts, but the buttons stay, so that
		// a refresh never swallows a click.
		var key = function(row) { return (row.getAttribute('data-interface') || '') + '/' + (row.getAttribute('data-deleted') || ''); };
		var shown = Array.prototype.slice.call(table.rows, 1);
		if (shown.length === rows.length && shown.every(function(row, i) { return key(row) === key(rows[i]); })) {
			shown.forEach(function(row, i) {
				// each pass moves the new row's first cell left over into place c
				for (var c = 0; c < row.cells.length - 1; c++)
					row.replaceChild(rows[i].cells[0], row.cells[c]);
			});
			return;
		}
		shown.forEach(function(row) { row.remove(); });
		rows.forEach(function(row) { table.appendChild(row); });
	},

	renderRow: function(name, net, deleted) {
		var st = statusOf(this.dump, name);
		var device = (st && (st.l3_device || st.device)) || (net && net.getIfname()) || '';
		var button = L.bind(function(action, label, style, disabled) {
			return E('button', {
				'class': 'cbi-button cbi-button-' + style,
				'data-action': action,
				'disabled': disabled ? '' : null,
				'click': L.bind(this['handle' + action.charAt(0).toUpperCase() + action.substring(1)], this, name)
			}, [label]);
		}, this);
		return E('tr', { 'class': 'tr' + (deleted ? ' cbi-section-table-row-deleted' : ''),
			'data-interface': name, 'data-deleted': deleted ? 'true' : null }, [
			E('td', { 'class': 'td', 'data-col': 'name', 'data-title': columns[0] }, [
				E('strong', {}, [name]),
				device ? E('div', { 'class': 'ifacebadge' }, [device]) : null
			]),
			E('td', { 'class': 'td', 'data-col': 'proto', 'data-title': columns[1] }, [net ? net.getI18n() : '']),
			E('td', { 'class': 'td', 'data-col': 'status', 'data-title': columns[2] }, deleted
				? [E('em', {}, [_('Interface is marked for deletion')])].concat(statusText(st, net && net.getErrors()))
				: statusText(st, net && net.getErrors())),
			E('td', { 'class': 'td', 'data-col': 'actions', 'data-title': columns[3] }, [
				button('restart', _('Restart'), 'neutral', deleted), ' ',
				button('stop', _('Stop'), 'neutral', false), ' ',
				button('edit', _('Edit'), 'action', deleted),
				this.advanced ? [' ', button('delete', _('Delete'), 'negative', deleted)] : null
			])
		]);
	},

	refresh: function() {
		var self = this;
		return Promise.all([
			network.flushCache().then(function() { return network.getNetworks(); }),
			L.resolveDefault(callDump(), []),
			L.resolveDefault(callChanges('network'), [])
		]).then(function(data) {
			self.renderRows(data[0], data[1], data[2]);
		});
	},

	// Runs the calls one after the other; a refusal is shown, the list refreshed either way.
	interfaceCalls: function(name, what, methods) {
		var self = this;
		return methods.reduce(function(p, method) {
			return p.then(function() { return callInterface(name, method); });
		}, Promise.resolve()).catch(function(err) {
			ui.addNotification(null, E('p', {}, [_('%s failed: %s').format(what, err.message)]), 'error');
		}).then(function() {
			return self.refresh();
		});
	},

	handleRestart: function(name) {
		return this.interfaceCalls(name, _('Restarting %s').format(name), ['down', 'up']);
	},

	handleStop: function(name) {
		return this.interfaceCalls(name, _('Stopping %s').format(name), ['down']);
	},

	handleDelete: function(name) {
		if (!window.confirm(_('Really delete interface "%s"? The removal is applied with Save & Apply.').format(name)))
			return Promise.resolve();
		uci.remove('network', name);
		return uci.save().catch(function(err) {
			ui.addNotification(null, E('p', {}, [_('Unable to delete the interface: %s').format(err.message)]), 'error');
		}).then(L.bind(this.refresh, this));
	},

	// The protocols the network manager has handlers for, with their labels.
	protocolChoices: function() {
		var choices = {};
		Object.keys(this.handlers).sort().forEach(function(proto) {
			choices[proto] = network.getProtocol(proto, null).getI18n();
		});
		return choices;
	},

	handleAdd: function() {
		var self = this;
		var nameField = ui.Textfield.instantiate(['', {
			id: 'new-interface-name',
			optional: false,
			validate: function(value) {
				if (!/^[A-Za-z0-9_]{1,15}$/.test(value))
					return _('Letters, digits and "_", at most 15 characters');
				return uci.get('network', value) ? _('The interface name is already used') : true;
			}
		}]);
		var protoField = ui.Select.instantiate(['static', this.protocolChoices(), { id: 'new-interface-proto' }]);
		ui.showModal(_('Add new interface...'), [
			E('div', { 'class': 'cbi-section' }, [
				E('div', { 'class': 'cbi-value' }, [E('label', { 'class': 'cbi-value-title' }, [_('Name')]),
					E('div', { 'class': 'cbi-value-field' }, [nameField.render()])]),
				E('div', { 'class': 'cbi-value' }, [E('label', { 'class': 'cbi-value-title' }, [_('Protocol')]),
					E('div', { 'class': 'cbi-value-field' }, [protoField.render()])])
			]),
			E('div', { 'class': 'right' }, [
				E('button', { 'class': 'cbi-button', 'click': ui.hideModal }, [_('Cancel')]), ' ',
				E('button', { 'class': 'cbi-button cbi-button-positive', 'id': 'create-interface', 'click': function() {
					var name = nameField.getValue().trim();
					if (!name || !nameField.isValid())
						return;
					uci.add('network', 'interface', name);
					uci.set('network', name, 'proto', protoField.getValue());
					return self.openEditor(name, true);
				} }, [_('Create interface')])
			])
		]);
	},

	handleEdit: function(name) {
		return this.openEditor(name, false);
	},

	// The interface's form in the dialog; `created`: a new section that
	// goes again when the dialog is dismissed.
	openEditor: function(name, created) {
		var self = this;
		var proto = uci.get('network', name, 'proto') || 'none';
		var m = new form.Map('network');
		var s = m.section(form.NamedSection, name, 'interface');
		s.tab('general', _('General Settings'));
		s.tab('advanced', _('Advanced Settings'));

		var o = s.taboption('general', form.ListValue, 'proto', _('Protocol'));
		var choices = this.protocolChoices();
		if (!choices[proto])
			choices[proto] = proto;
		Object.keys(choices).forEach(function(p) { o.value(p, choices[p]); });

		var protocol = network.getProtocol(proto, name);
		if (!protocol.isVirtual())
			s.taboption('general', form.Value, 'ifname', _('Device'));
		protocol.renderFormOptions(s);

		o = s.taboption('advanced', form.Flag, 'auto', _('Bring up on boot'));
		o.default = o.enabled;

		return m.render().then(function(node) {
			var protoSelect = node.querySelector('[id="widget.cbid.network.%s.proto"]'.format(name));
			if (protoSelect)
				protoSelect.addEventListener('change', function() {
					self.switchProtocol(name, proto, protoSelect.value, created);
				});
			ui.showModal(_('Interfaces') + ' » ' + name, [
				node,
				E('div', { 'class': 'right' }, [
					E('button', { 'class': 'cbi-button', 'id': 'dismiss-interface', 'click': function() {
						return self.dismissEditor(name, created);
					} }, [_('Dismiss')]), ' ',
					E('button', { 'class': 'cbi-button cbi-button-positive', 'id': 'save-interface', 'click': function() {
						return m.save().then(function() {
							ui.hideModal();
							return self.refresh();
						}).catch(function() { /* the form marks what is wrong */ });
					} }, [_('Save')])
				])
			]);
		});
	},

	// Another protocol: the options only the old one declares go, the form
	// of the new one takes the dialog's place.
	switchProtocol: function(name, from, to, created) {
		var keep = {};
		((this.handlers[to] && this.handlers[to].config) || []).forEach(function(c) { keep[c[0]] = true; });
		((this.handlers[from] && this.handlers[from].config) || []).forEach(function(c) {
			if (!keep[c[0]])
				uci.unset('network', name, c[0]);
		});
		uci.set('network', name, 'proto', to);
		return this.openEditor(name, created);
	},

	dismissEditor: function(name, created) {
		ui.hideModal();
		// the dialog's edits are local until Save: drop them
		uci.unload('network');
		return uci.load('network').then(L.bind(this.refresh, this));
	},

	handleSaveApply: function() {
		var self = this;
		return uci.apply().then(function() {
			ui.addNotification(null, E('p', {}, [_('Configuration changes applied.')]), 'info');
		}).catch(function(err) {
			ui.addNotification(null, E('p', {}, [_('Unable to apply the changes: %s').format(err.message)]), 'error');
		}).then(function() {
			return self.refresh();
		});
	},

	handleSave: null,
	handleReset: null
});
