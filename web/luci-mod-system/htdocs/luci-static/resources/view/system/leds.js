'use strict';
'require view';
'require form';
'require rpc';

/* LED Configuration: the board's LEDs as /sys/class/leds shows them, and
 * the `led` sections of the system configuration that set them at boot. */

var callLEDs = rpc.declare({ object: 'luci', method: 'getLEDs', expect: { '': {} } });

return view.extend({
	load: function() {
		return callLEDs();
	},

	render: function(leds) {
		var names = Object.keys(leds).sort();
		var triggers = {};
		names.forEach(function(name) {
			(leds[name].triggers || []).forEach(function(t) { triggers[t] = true; });
		});

		var titles = [_('LED Name'), _('Brightness'), _('Trigger')];
		// narrow screens show each cell's title in place of the header row
		var cell = function(i, text) { return E('td', { 'class': 'td', 'data-title': titles[i] }, [text]); };
		var table = E('table', { 'class': 'table', 'id': 'leds' }, [
			E('tr', { 'class': 'tr table-titles' }, titles.map(function(t) {
				return E('th', { 'class': 'th' }, [t]);
			}))
		].concat(names.map(function(name) {
			var led = leds[name];
			return E('tr', { 'class': 'tr', 'data-led': name }, [
				cell(0, name),
				cell(1, '%d / %d'.format(led.brightness, led.max_brightness)),
				cell(2, led.active_trigger)
			]);
		})));

		var m = new form.Map('system', _('LED Configuration'),
			_('How the LEDs of the board are set at boot.'));
		var s = m.section(form.TypedSection, 'led', '');
		s.anonymous = true;
		s.addremove = true;

		s.option(form.Value, 'name', _('Name'));
		var o = s.option(form.ListValue, 'sysfs', _('LED Name'));
		names.forEach(function(name) { o.value(name); });
		o = s.option(form.Flag, 'default', _('Default state'));
		o.rmempty = false;
		o = s.option(form.ListValue, 'trigger', _('Trigger'));
		Object.keys(triggers).sort().forEach(function(t) { o.value(t); });
		if (!triggers.none)
			o.value('none');

		return m.render().then(function(mapNode) {
			return E([
				mapNode,
				E('div', { 'class': 'cbi-section' }, [E('h3', {}, [_('LEDs of the board')]),
					names.length ? table : E('em', {}, [_('The board reports no LEDs.')])])
			]);
		});
	}
});
