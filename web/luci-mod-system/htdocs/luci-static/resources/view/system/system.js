'use strict';
'require view';
'require poll';
'require ui';
'require uci';
'require rpc';
'require form';
'require advanced_menu as advancedMenu';

/* System: the router's general settings (local time, host name, time zone)
 * and, in advanced menu mode only, the language and design of the web
 * interface (tab "Language and Style", section `main` of the `luci`
 * configuration). In normal mode the tab is declared without fields, so it
 * is not shown, and the stored language and design stay in force. */

var callTimezones = rpc.declare({ object: 'luci', method: 'getTimezones', expect: { '': {} } });
var callLocaltime = rpc.declare({ object: 'luci', method: 'getLocaltime', expect: { result: 0 } });
var callSetLocaltime = rpc.declare({ object: 'luci', method: 'setLocaltime', params: ['localtime'], expect: { result: 0 } });

// The router's clock (seconds since 1970) in the browser's own notation.
function formatTime(seconds) {
	return new Date(seconds * 1000).toLocaleString();
}

var ClockValue = form.DummyValue.extend({
	renderWidget: function(sid) {
		var self = this;
		this.widgets[sid] = null;
		return E('div', { 'class': 'cbi-clock' }, [
			E('span', { 'id': 'localtime' }, [formatTime(this.map.localtime || 0)]),
			' ',
			E('button', { 'class': 'cbi-button cbi-button-apply', 'click': function(ev) {
				ev.preventDefault();
				return self.handleSync(ev);
			} }, [_('Sync with browser')])
		]);
	},

	handleSync: function(ev) {
		var button = ev.currentTarget;
		button.disabled = true;
		return callSetLocaltime(Math.floor(Date.now() / 1000)).then(function(reply) {
			// a bus status is a small number, a refusal no number at all
			if (typeof reply !== 'number' || reply < 1000)
				throw new Error(reply ? rpc.getStatusText(reply) : _('refused'));
		}).catch(function(err) {
			ui.addNotification(null, E('p', {}, [_('Unable to set the date and time: %s').format(err.message)]), 'error');
		}).then(function() {
			button.disabled = false;
		});
	}
});

return view.extend({
	load: function() {
		return Promise.all([
			advancedMenu.query(),
			L.resolveDefault(callTimezones(), {}),
			L.resolveDefault(callLocaltime(), 0),
			uci.load('luci'),
			uci.load('system')
		]);
	},

	render: function(data) {
		var advanced = data[0];
		var zones = data[1] || {};

		var m = new form.Map('system', _('System'), _('The router\'s clock, host name and time zone.'));
		m.chain('luci');
		m.localtime = data[2];

		var s = m.section(form.TypedSection, 'system', _('System Properties'));
		s.anonymous = true;
		s.addremove = false;

		s.tab('general', _('General Settings'));
		s.tab('language', _('Language and Style'));

		s.taboption('general', ClockValue, '_systime', _('Local Time'));

		var o = s.taboption('general', form.Value, 'hostname', _('Hostname'));
		o.datatype = 'hostname';

		o = s.taboption('general', form.ListValue, 'zonename', _('Timezone'));
		o.value('UTC');
		// a zone set elsewhere that the list lacks stays as it is, TZ text and all
		var storedZone = uci.get_first('system', 'system', 'zonename');
		var storedTz = uci.get_first('system', 'system', 'timezone');
		var names = Object.keys(zones).filter(function(zone) { return zone !== 'UTC'; });
		if (storedZone && storedZone !== 'UTC' && !zones[storedZone])
			names.push(storedZone);
		names.sort().forEach(function(zone) { o.value(zone); });
		// the zone's TZ text goes with it, for the C library
		o.write = function(sid, value) {
			uci.set('system', sid, 'zonename', value);
			uci.set('system', sid, 'timezone', zones[value] ? zones[value].tzstring
				: ((value === storedZone && storedTz) || 'UTC'));
		};

		if (advanced) {
			o = s.taboption('language', form.ListValue, '_lang', _('Language'));
			o.uciconfig = 'luci';
			o.ucisection = 'main';
			o.ucioption = 'lang';
			o.value('auto', _('auto'));
			var languages = uci.get('luci', 'languages') || {};
			Object.keys(languages).filter(function(k) { return k.charAt(0) !== '.'; }).sort().forEach(function(k) {
				o.value(k, languages[k]);
			});

			o = s.taboption('language', form.ListValue, '_mediaurlbase', _('Design'));
			o.uciconfig = 'luci';
			o.ucisection = 'main';
			o.ucioption = 'mediaurlbase';
			var themes = uci.get('luci', 'themes') || {};
			Object.keys(themes).filter(function(k) { return k.charAt(0) !== '.'; }).sort().forEach(function(k) {
				o.value(themes[k], k);
			});
		}

		return m.render().then(function(node) {
			poll.add(function() {
				return L.resolveDefault(callLocaltime(), null).then(function(t) {
					var clock = document.getElementById('localtime');
					if (clock && typeof t === 'number')
						clock.textContent = formatTime(t);
				});
			});
			return node;
		});
	}
});
