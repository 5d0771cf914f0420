'use strict';
'require form';
'require network';

/* The framework's protocol `static`: fixed IPv4 addresses of an interface. */

return network.registerProtocol('static', {
	getI18n: function() {
		return _('Static address');
	},

	renderFormOptions: function(s) {
		var o;

		o = s.taboption('general', form.Value, 'ipaddr', _('IPv4 address'));
		o.datatype = 'ip4addr';

		o = s.taboption('general', form.Value, 'netmask', _('IPv4 netmask'));
		o.datatype = 'ip4addr("nomask")';
		o.value('255.255.255.0');
		o.value('255.255.0.0');
		o.value('255.0.0.0');

		o = s.taboption('general', form.Value, 'gateway', _('IPv4 gateway'));
		o.datatype = 'ip4addr("nomask")';

		o = s.taboption('general', form.Value, 'broadcast', _('IPv4 broadcast'));
		o.datatype = 'ip4addr("nomask")';

		o = s.taboption('advanced', form.DynamicList, 'dns', _('Use custom DNS servers'));
		o.datatype = 'ipaddr';
	}
});
