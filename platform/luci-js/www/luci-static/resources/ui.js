'use strict';
'require baseclass';
'require dom';

/* Page-level user interface helpers: item lists, notifications, the modal
 * dialog, status indicators and waiting for the router to come back. */

return baseclass.extend({
	// Fills `node` with "label: value" lines; labels in bold, values as text.
	itemlist: function(node, items, separators) {
		var children = [];
		var seps = separators || [E('br')];
		var shown = 0;
		for (var i = 0; i + 1 < items.length; i += 2) {
			if (items[i + 1] === null || items[i + 1] === undefined)
				continue;
			var sep = seps[(shown++ - 1) % seps.length];
			if (children.length)
				children.push(sep && sep.cloneNode ? sep.cloneNode(true) : sep);
			children.push(E('span', { 'class': 'nowrap' }, [
				items[i] instanceof Node ? items[i] : E('strong', items[i] + ': '),
				items[i + 1]
			]));
		}
		dom.content(node, children);
		return node;
	},

	addNotification: function(title, children, classes) {
		var host = document.getElementById('maincontent') || document.body;
		var msg = E('div', { 'class': 'alert-message fade-in ' + (classes || '') }, [
			E('div', { 'style': 'float:right' }, [
				E('button', { 'class': 'btn', 'click': function(ev) { dom.parent(ev.target, '.alert-message').remove(); } },
					_('Dismiss'))
			]),
			title ? E('h4', title) : null,
			children
		]);
		host.insertBefore(msg, host.firstChild);
		return msg;
	},

	showModal: function(title, children) {
		var overlay = document.getElementById('modal_overlay');
		if (!overlay) {
			overlay = E('div', { 'id': 'modal_overlay' }, E('div', { 'class': 'modal', 'role': 'dialog' }));
			document.body.appendChild(overlay);
		}
		var dialog = overlay.firstChild;
		dom.content(dialog, [title ? E('h4', title) : null, children]);
		document.body.classList.add('modal-overlay-active');
		return dialog;
	},

	hideModal: function() {
		document.body.classList.remove('modal-overlay-active');
	},

	showIndicator: function(id, label, handler, style) {
		var host = document.getElementById('indicators');
		if (!host) return false;
		var node = host.querySelector('span[data-indicator="' + id + '"]');
		if (!node) {
			node = E('span', { 'data-indicator': id, 'data-clickable': handler ? true : null, 'click': handler }, '');
			host.appendChild(node);
		}
		node.setAttribute('data-style', style === 'inactive' ? 'inactive' : 'active');
		dom.content(node, label);
		return true;
	},

	hideIndicator: function(id) {
		var host = document.getElementById('indicators');
		var node = host ? host.querySelector('span[data-indicator="' + id + '"]') : null;
		if (!node) return false;
		node.remove();
		return true;
	},

	// After a restart of the router's services: polls the given address (or
	// the page itself) until it answers, then reloads the page.
	awaitReconnect: function() {
		var urls = [].slice.call(arguments);
		var target = urls.length ? urls[0] : window.location.href;
		var self = this;
		this.showModal(_('Waiting for device...'), [E('p', { 'class': 'spinning' }, _('Waiting for changes to be applied...'))]);
		function probe() {
			fetch(target, { method: 'HEAD', cache: 'no-store', credentials: 'same-origin' }).then(function(res) {
				if (res.status < 500) {
					self.hideModal();
					window.location.href = target;
				}
				else window.setTimeout(probe, 2000);
			}).catch(function() { window.setTimeout(probe, 2000); });
		}
		window.setTimeout(probe, 2000);
	}
});
