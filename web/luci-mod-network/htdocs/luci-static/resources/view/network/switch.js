'use strict';
'require view';
'require form';

/* Switch: the settings of the board's Ethernet switch (`switch` sections of
 * the network configuration) and its VLANs (`switch_vlan` sections). */

return view.extend({
	render: function() {
		var m = new form.Map('network', _('Switch'),
			_('The ports of the board\'s Ethernet switch and the VLANs they carry.'));

		var s = m.section(form.TypedSection, 'switch', _('Switch'));
		s.anonymous = true;
		s.option(form.DummyValue, 'name', _('Switch'));
		var o = s.option(form.Flag, 'reset', _('Reset the switch at start'));
		o.default = o.enabled;
		o = s.option(form.Flag, 'enable_vlan', _('VLANs'));
		o.default = o.enabled;

		s = m.section(form.TypedSection, 'switch_vlan', _('VLANs'));
		s.anonymous = true;
		s.addremove = true;
		s.option(form.Value, 'device', _('Switch'));
		o = s.option(form.Value, 'vlan', _('VLAN ID'));
		o.datatype = 'range(1,4094)';
		s.option(form.Value, 'ports', _('Ports'), _('Port numbers, a "t" after a number for a tagged port'));

		return m.render();
	}
});
