'use strict';
'require view';
'require fs';
'require dom';

/*
 * Status, Overview: one titled section per module of view/status/include/,
 * in file-name order. Every poll cycle runs each box's load and render; new
 * content replaces the section (and shows it), no content leaves it as it was.
 */

var includeDir = (L.env.documentroot || '/www') + L.resource('view/status/include');

function boxModules() {
	return L.resolveDefault(fs.list(includeDir), []).then(function(entries) {
		return entries
			.filter(function(e) { return e.type === 'file' && /^[\w-]+\.js$/.test(e.name); })
			.map(function(e) { return e.name.replace(/\.js$/, ''); })
			.sort();
	}).then(function(names) {
		return Promise.all(names.map(function(name) {
			return L.require('view.status.include.' + name).then(function(box) {
				return { name: name, box: box };
			}).catch(function(err) {
				if (window.console) console.error(err);
				return null;
			});
		}));
	}).then(function(boxes) {
		return boxes.filter(function(b) { return b !== null; });
	});
}

function refresh(entry) {
	return Promise.resolve()
		.then(function() { return entry.box.load(); })
		.then(function(data) { return entry.box.render(data); })
		.then(function(content) {
			if (content === null || content === undefined || content === '')
				return;
			dom.content(entry.body, content);
			entry.section.style.display = '';
		})
		.catch(function(err) {
			if (window.console) console.error(err);
		});
}

return view.extend({
	load: function() {
		return boxModules();
	},

	render: function(boxes) {
		var sections = boxes.map(function(entry) {
			entry.body = E('div', { 'class': 'cbi-section-node' });
			entry.section = E('div', {
				'class': 'cbi-section',
				'id': 'status-' + entry.name,
				'style': 'display:none'
			}, [E('h3', entry.box.title), entry.body]);
			return entry;
		});
		L.poll.add(function() {
			return Promise.all(sections.map(refresh));
		});
		return E('div', {}, sections.map(function(s) { return s.section; }));
	},

	handleSave: null,
	handleSaveApply: null,
	handleReset: null
});
