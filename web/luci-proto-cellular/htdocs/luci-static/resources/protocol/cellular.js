'use strict';
'require form';
'require fs';
'require network';

/*
 * Protocol `cellular`: a PPP data link over the modem's serial port, set up
 * by the `cellular` handler (pppd with the chat script that sets the PDP
 * context and the roaming service before it dials).
 */

// Serial ports, QMI control devices and numbered devices of one directory,
// as sorted paths.
function listDevices(dir) {
	return L.resolveDefault(fs.list(dir), []).then(function(entries) {
		return entries.filter(function(e) {
			return /^tty[A-Z]/.test(e.name) || /^cdc-wdm/.test(e.name) || /^[0-9]+$/.test(e.name);
		}).map(function(e) {
			return dir + e.name;
		}).sort();
	});
}

// The two numbers of `keepalive` ("failures interval", or with a comma).
function keepaliveParts(value) {
	if (value === null || value === undefined || value === '')
		return null;
	var m = String(value).match(/^(\d+)[ ,](\d+)$/);
	return m ? [m[1], m[2]] : [String(value), String(value)];
}

// `keepalive` from both LCP echo fields, whichever of them is being saved.
function writeKeepalive(section, sid) {
	var failure = section.children.filter(function(o) { return o.option === '_keepalive_failure'; })[0];
	var interval = section.children.filter(function(o) { return o.option === '_keepalive_interval'; })[0];
	var threshold = Number(failure.formvalue(sid));
	var seconds = Number(interval.formvalue(sid));
	if (failure.formvalue(sid) === '' || isNaN(threshold))
		threshold = 0;
	if (interval.formvalue(sid) === '' || isNaN(seconds) || seconds < 1)
		seconds = 1;
	if (threshold > 0)
		failure.map.data.set('network', sid, 'keepalive', Math.floor(threshold) + ' ' + Math.floor(seconds));
	else
		failure.map.data.unset('network', sid, 'keepalive');
}

function keepaliveField(s, option, index, title, description, placeholder, datatype) {
	var o = s.taboption('advanced', form.Value, option, title, description);
	o.ucioption = 'keepalive';
	o.placeholder = placeholder;
	o.datatype = datatype;
	o.forcewrite = true;  // every save recomputes `keepalive` from both fields
	o.cfgvalue = function(sid) {
		var parts = keepaliveParts(this.map.data.get('network', sid, 'keepalive'));
		return parts ? parts[index] : null;
	};
	o.write = o.remove = function(sid) {
		writeKeepalive(s, sid);
	};
	return o;
}

network.registerPatternVirtual(/^cellular-.+$/);

return network.registerProtocol('cellular', {
	getI18n: function() {
		return _('Cellular Modem');
	},

	getIfname: function() {
		return this._ubus('l3_device') || 'cellular-%s'.format(this.sid);
	},

	getOpkgPackage: function() {
		return 'comgt';
	},

	isFloating: function() {
		return true;
	},

	isVirtual: function() {
		return true;
	},

	getDevices: function() {
		return null;
	},

	containsDevice: function(ifname) {
		return this.getIfname() === ifname;
	},

	renderFormOptions: function(s) {
		var o;

		o = s.taboption('general', form.Value, 'device', _('Modem device'));
		o.rmempty = false;
		o.load = function(sid) {
			var self = this;
			return Promise.all([listDevices('/dev/'), listDevices('/dev/tts/')]).then(function(lists) {
				lists[0].concat(lists[1]).forEach(function(path) { self.value(path); });
				return form.Value.prototype.load.apply(self, [sid]);
			});
		};

		s.taboption('general', form.Value, 'apn', _('APN'));
		s.taboption('general', form.Value, 'pincode', _('PIN'));
		s.taboption('general', form.Value, 'username', _('PAP/CHAP username'));

		o = s.taboption('general', form.Value, 'password', _('PAP/CHAP password'));
		o.password = true;

		o = s.taboption('general', form.ListValue, 'pdptype', _('PDP Type'));
		o.value('IPV4V6', 'IPv4/IPv6');
		o.value('IP', 'IPv4');
		o.value('IPV6', 'IPv6');
		o.default = 'IPV4V6';

		o = s.taboption('general', form.ListValue, 'roaming', _('Roaming'));
		o.value('255', 'Auto');
		o.value('1', 'Disable');
		o.value('2', 'Enable');
		o.default = '255';

		o = s.taboption('general', form.Value, 'dialnumber', _('Dial number'));
		o.placeholder = '*99***1#';

		if (L.hasSystemFeature('ipv6')) {
			o = s.taboption('advanced', form.ListValue, 'ipv6', _('Obtain IPv6-Address'));
			o.value('auto', _('Automatic'));
			o.value('0', _('Disabled'));
			o.value('1', _('Manual'));
			o.default = 'auto';
		}

		o = s.taboption('advanced', form.Value, 'delay', _('Modem init timeout'),
			_('Maximum amount of seconds to wait for the modem to become ready'));
		o.placeholder = '10';
		o.datatype = 'min(1)';

		o = s.taboption('advanced', form.Flag, 'defaultroute', _('Use default gateway'),
			_('If unchecked, no default route is configured'));
		o.default = o.enabled;

		o = s.taboption('advanced', form.Value, 'metric', _('Use gateway metric'));
		o.placeholder = '0';
		o.datatype = 'uinteger';
		o.depends('defaultroute', '1');

		o = s.taboption('advanced', form.Flag, 'peerdns', _('Use DNS servers advertised by peer'),
			_('If unchecked, the advertised DNS server addresses are ignored'));
		o.default = o.enabled;

		o = s.taboption('advanced', form.DynamicList, 'dns', _('Use custom DNS servers'));
		o.datatype = 'ipaddr';
		o.depends('peerdns', '0');

		keepaliveField(s, '_keepalive_failure', 0, _('LCP echo failure threshold'),
			_('Presume peer to be dead after given amount of LCP echo failures, use 0 to ignore failures'),
			'0', 'uinteger');
		keepaliveField(s, '_keepalive_interval', 1, _('LCP echo interval'),
			_('Send LCP echo requests at the given interval in seconds, only effective in conjunction with failure threshold'),
			'5', 'min(1)');

		o = s.taboption('advanced', form.Value, 'demand', _('Inactivity timeout'),
			_('Close inactive connection after the given amount of seconds, use 0 to persist connection'));
		o.placeholder = '0';
		o.datatype = 'uinteger';
	}
});
