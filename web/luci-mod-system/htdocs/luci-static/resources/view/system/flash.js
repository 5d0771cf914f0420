'use strict';
'require view';
'require dom';
'require fs';
'require ui';
'require advanced_menu as advancedMenu';

/*
 * Backup / Flash Firmware, tab "Actions": download a backup of the settings,
 * restore one (checked for a readable archive first), reset to the
 * defaults, flash a firmware image (checked first, then flashed with or
 * without the settings), and in advanced menu mode, when /proc/mtd names
 * partitions, download a partition's contents. After a reset, a restore or
 * a flash the router restarts: the page then waits for it under the
 * addresses where it will come back.
 */

// The router's shipped default LAN address and host name in the local
// domain "lan", where it answers after its settings are gone. The host name
// is the shipped one, not the current setting.
var defaultAddress = '192.168.1.1';
var defaultHostname = 'router.lan';

var backupFile = '/tmp/backup.tar.gz';
var imageFile = '/tmp/firmware.bin';

// "mtd2: 00001000 00001000 "hard_config"" -> [2, "hard_config"]
function partitions(text) {
	var list = [];
	String(text || '').split(/\n/).forEach(function(line) {
		var m = line.match(/^mtd(\d+):\s+\S+\s+\S+\s+"([^"]*)"/);
		if (m)
			list.push([+m[1], m[2]]);
	});
	return list;
}

// A form post the browser answers with a download, the page staying.
function postDownload(script, fields) {
	var form = E('form', { 'method': 'post', 'action': (L.env.cgi_base || '/cgi-bin') + '/' + script, 'style': 'display:none' },
		Object.keys(fields).map(function(name) {
			return E('input', { 'type': 'hidden', 'name': name, 'value': fields[name] });
		}));
	document.body.appendChild(form);
	form.submit();
	form.remove();
}

function execFailure(res) {
	return (res && (res.stderr || res.stdout) || '').trim() || _('exit code %d').format(res ? res.code : -1);
}

return view.extend({
	load: function() {
		return Promise.all([
			advancedMenu.query(),
			L.resolveDefault(fs.read('/proc/mtd'), '')
		]);
	},

	// Shows what the router does now and waits for it under `hosts`.
	awaitRestart: function(title, text, hosts) {
		ui.showModal(title, [E('p', { 'class': 'spinning', 'id': 'reconnect' }, [text])]);
		ui.awaitReconnect.apply(ui, hosts);
	},

	handleBackup: function() {
		postDownload('cgi-backup', { sessionid: L.env.sessionid || '' });
	},

	handleFirstboot: function() {
		var self = this;
		ui.showModal(_('Erasing...'), [
			E('p', {}, [_('Really reset all settings to the defaults? The router restarts with them.')]),
			E('div', { 'class': 'right' }, [
				E('button', { 'class': 'btn cbi-button', 'click': ui.hideModal }, [_('Cancel')]), ' ',
				E('button', { 'class': 'btn cbi-button-negative', 'id': 'firstboot-confirm', 'click': function() {
					return fs.exec('/sbin/firstboot', ['-r', '-y']).then(function(res) {
						if (res.code !== 0)
							throw new Error(execFailure(res));
						self.awaitRestart(_('Erasing...'), _('The settings are being reset and the router restarts. Waiting for it...'),
							[defaultAddress, defaultHostname]);
					}).catch(function(err) {
						ui.hideModal();
						ui.addNotification(null, E('p', {}, [_('The reset failed: %s').format(err.message)]), 'error');
					});
				} }, [_('OK')])
			])
		]);
	},

	handleRestore: function() {
		var self = this;
		return ui.uploadFile(backupFile).then(function() {
			return fs.exec('/bin/tar', ['-tzf', backupFile]).then(function(res) {
				if (res.code !== 0)
					throw new Error(_('The uploaded backup archive is not readable'));
				ui.showModal(_('Apply backup?'), [
					E('p', {}, [_('The archive holds the files below. "Continue" restores them and restarts the router.')]),
					E('pre', { 'id': 'backup-files' }, [res.stdout]),
					E('div', { 'class': 'right' }, [
						E('button', { 'class': 'btn cbi-button', 'click': ui.hideModal }, [_('Cancel')]), ' ',
						E('button', { 'class': 'btn cbi-button-action', 'id': 'restore-confirm',
							'click': L.bind(self.handleRestoreConfirm, self) }, [_('Continue')])
					])
				]);
			});
		}).catch(function(err) {
			ui.addNotification(null, E('p', {}, [err.message]), 'error');
		});
	},

	handleRestoreConfirm: function() {
		var self = this;
		return fs.exec('/sbin/sysupgrade', ['-r', backupFile]).then(function(res) {
			if (res.code !== 0)
				throw new Error(_('The backup archive could not be restored: %s').format(execFailure(res)));
			return fs.exec('/sbin/reboot').then(function() {
				self.awaitRestart(_('Rebooting...'), _('The settings are restored and the router restarts. Waiting for it...'),
					[window.location.host, defaultAddress, defaultHostname]);
			});
		}).catch(function(err) {
			ui.hideModal();
			ui.addNotification(null, E('p', {}, [err.message]), 'error');
		});
	},

	handleSysupgrade: function() {
		var self = this;
		return ui.uploadFile(imageFile).then(function(upload) {
			return fs.exec('/sbin/sysupgrade', ['-T', imageFile]).then(function(res) {
				if (res.code !== 0)
					throw new Error(_('The uploaded image file is not an image for this router; nothing was flashed. %s').format(execFailure(res)));
				var keep = E('input', { 'type': 'checkbox', 'id': 'keep-settings', 'checked': 'checked' });
				ui.showModal(_('Flash image?'), [
					E('p', {}, [_('The image was uploaded and checked. "Continue" flashes it and restarts the router.')]),
					E('ul', {}, [
						E('li', {}, [E('strong', {}, [_('Size') + ': ']), '%d bytes'.format(upload.size)]),
						E('li', {}, [E('strong', {}, ['MD5: ']), upload.checksum]),
						E('li', {}, [E('strong', {}, ['SHA256: ']), upload.sha256sum])
					]),
					E('label', {}, [keep, ' ', _('Keep settings and retain the current configuration')]),
					E('div', { 'class': 'right' }, [
						E('button', { 'class': 'btn cbi-button', 'click': ui.hideModal }, [_('Cancel')]), ' ',
						E('button', { 'class': 'btn cbi-button-action', 'id': 'sysupgrade-confirm', 'click': function() {
							return self.handleSysupgradeConfirm(keep.checked);
						} }, [_('Continue')])
					])
				]);
			});
		}).catch(function(err) {
			ui.addNotification(null, E('p', {}, [err.message]), 'error');
		});
	},

	handleSysupgradeConfirm: function(keep) {
		var self = this;
		return fs.exec('/sbin/sysupgrade', keep ? [imageFile] : ['-n', imageFile]).then(function(res) {
			if (res.code !== 0)
				throw new Error(_('Flashing failed: %s').format(execFailure(res)));
			// Kept settings bring the router back where it is; without them
			// it comes back at its defaults.
			self.awaitRestart(_('Flashing...'), _('The router is flashing the image and restarts. Do not power it off. Waiting for it...'),
				keep ? [window.location.host] : [defaultAddress, defaultHostname]);
		}).catch(function(err) {
			ui.hideModal();
			ui.addNotification(null, E('p', {}, [err.message]), 'error');
		});
	},

	handleBlock: function(select) {
		var index = select.value, name = select.options[select.selectedIndex].textContent;
		postDownload('cgi-download', {
			sessionid: L.env.sessionid || '',
			path: '/dev/mtdblock' + index,
			filename: name + '.bin',
			mimetype: 'application/octet-stream'
		});
	},

	section: function(id, title, description, body) {
		return E('div', { 'class': 'cbi-section', 'id': id }, [
			E('h3', {}, [title]),
			E('div', { 'class': 'cbi-section-descr' }, [description]),
			E('div', { 'class': 'cbi-section-node' }, body)
		]);
	},

	button: function(id, label, style, handler) {
		return E('button', { 'class': 'cbi-button cbi-button-' + style, 'id': id, 'click': handler }, [label]);
	},

	// A titled row of a section, as the framework lays out a form field.
	field: function(id, title, widget) {
		return E('div', { 'class': 'cbi-value' }, [
			E('label', { 'class': 'cbi-value-title', 'for': id }, [title]),
			E('div', { 'class': 'cbi-value-field' }, [widget])
		]);
	},

	render: function(data) {
		var advanced = data[0];
		var mtd = partitions(data[1]);
		var sections = [
			this.section('backup', _('Backup'), _('Download the settings (/etc/config) as a tar.gz archive.'), [
				this.button('backup-download', _('Generate archive'), 'action', L.bind(this.handleBackup, this))
			]),
			this.section('restore', _('Restore'), _('Upload a backup archive made here to restore its settings, or reset every setting to the defaults.'), [
				this.button('restore-upload', _('Upload archive...'), 'action', L.bind(this.handleRestore, this)), ' ',
				this.button('firstboot', _('Perform reset'), 'negative', L.bind(this.handleFirstboot, this))
			])
		];
		if (advanced && mtd.length) {
			var select = E('select', { 'class': 'cbi-input-select', 'id': 'mtdblock' }, mtd.map(function(p) {
				return E('option', { 'value': p[0] }, [p[1]]);
			}));
			sections.push(this.section('mtdblock-contents', _('Save mtdblock contents'), _('Download the contents of a flash partition.'), [
				this.field('mtdblock', _('Choose mtdblock'), select),
				this.field('mtdblock-download', _('Download mtdblock'),
					this.button('mtdblock-download', _('Save mtdblock'), 'action', L.bind(this.handleBlock, this, select)))
			]));
		}
		sections.push(this.section('sysupgrade', _('Flash new firmware image'), _('Upload an image of the router\'s firmware to flash it.'), [
			this.button('sysupgrade-upload', _('Flash image...'), 'action', L.bind(this.handleSysupgrade, this))
		]));

		return E([
			E('h2', {}, [_('Backup / Flash Firmware')]),
			E('div', { 'class': 'cbi-section-node cbi-section-node-tabbed' }, [
				E('ul', { 'class': 'cbi-tabmenu' }, [E('li', { 'class': 'cbi-tab', 'data-tab': 'actions' }, [E('a', { 'href': '#' }, [_('Actions')])])]),
				E('div', { 'class': 'cbi-tabcontainer', 'data-tab': 'actions', 'data-tab-active': 'true' }, sections)
			])
		]);
	},

	handleSave: null,
	handleSaveApply: null,
	handleReset: null
});
