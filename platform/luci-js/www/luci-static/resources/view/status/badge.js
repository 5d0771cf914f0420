'use strict';
'require baseclass';
'require ui';

/* The status page's badge: an icon followed by "label: value" lines. */

return baseclass.extend({
	render: function(icon, tooltip, items) {
		return E('span', { 'class': 'ifacebadge' }, [
			E('img', { 'src': icon, 'title': tooltip || '' }),
			ui.itemlist(E('span'), items)
		]);
	}
});
