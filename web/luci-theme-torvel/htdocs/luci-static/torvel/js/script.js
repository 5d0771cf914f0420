/*
 * Torvel page script: opens and closes the side menu's groups, marks the
 * current entry, drives the narrow layout's menu button and touches up the
 * page's content. Runs once, when the client library has started
 * (`luci-loaded`), after the header's menu script has drawn the menus;
 * a second such event changes nothing.
 */
document.addEventListener('luci-loaded', function() {
	'use strict';

	// Widths above this leave the narrow layout (see the style sheet).
	var narrowLayout = window.matchMedia('screen and (max-width: 1152px)');

	var nodeUrl = '';
	var lastNode = undefined;
	var mainNodeName = undefined;
	var showSide = false;

	var $mainLeft = $('.main > .main-left');
	var $mainRight = $('.main > .main-right');
	var $darkMask = $('.darkMask');

	$('.main > .loading').fadeOut();

	if (luciLocation[0] === 'admin') {
		// fewer than two components below "admin" match no entry
		if (luciLocation.length >= 3)
			nodeUrl = luciLocation[1] + '/' + luciLocation[2];
	}
	else {
		nodeUrl = luciLocation.join('/');
	}

	// Group headers open and close their group. A submenu is marked
	// "active" from the click that opens it until it has slid shut, which
	// tells whether it is shown without asking the browser for the layout.
	// `instant`: opened at load, shown at once by the style sheet's rule
	// for an active submenu; the style read settles the turned arrow before
	// the body's node class switches the arrow's transition on.
	$('.main > .main-left > .nav > .slide > .menu').on('click', function(ev, instant) {
		var $header = $(this);
		var $submenu = $header.next('.slide-menu');
		if (!$submenu.hasClass('active')) {
			$header.addClass('active');
			$submenu.addClass('active');
			if (instant) {
				$submenu.stop(true).css('display', '');
				$header.css('transform');
			}
			else
				$submenu.stop(true).slideDown('fast');
		}
		else {
			$submenu.stop(true).slideUp('fast', function() {
				$header.removeClass('active');
				$submenu.removeClass('active');
			});
		}
		return false;
	});

	// A submenu entry leads to its page; the overlay covers the wait.
	$('.main > .main-left > .nav > .slide > .slide-menu > li').click(function() {
		if (lastNode !== undefined)
			lastNode.removeClass('active');
		$(this).addClass('active');
		$('.main > .loading').fadeIn('fast');
		window.location = $($(this).find('a')[0]).attr('href');
		return false;
	});

	$('.main > .main-left > .nav > .slide > .slide-menu > li a').click(function(ev) {
		ev.stopPropagation();
		$(this).parent().click();
		return false;
	});

	function getCurrentNodeByUrl() {
		if (!$('body').hasClass('logged-in')) {
			luciLocation = ['Main', 'Login'];
			return true;
		}
		var found = false;
		if (nodeUrl !== '') {
			$('.main > .main-left > .nav > .slide > .menu').each(function() {
				var $header = $(this);
				$header.next('.slide-menu').find('a').each(function() {
					var $link = $(this);
					if (!found && $link.attr('href').indexOf(nodeUrl) >= 0) {
						$header.trigger('click', [true]);
						lastNode = $link.parent();
						lastNode.addClass('active');
						found = true;
					}
				});
			});
		}
		return found;
	}

	if (getCurrentNodeByUrl()) {
		mainNodeName = 'node-' + luciLocation[0] + '-' + luciLocation[1];
		mainNodeName = mainNodeName.replace(/[ \t\n\r\/]+/g, '_').toLowerCase();
		$('body').addClass(mainNodeName);
	}

	// The narrow layout's side menu: the menu button and the dark mask.
	function openSide() {
		$darkMask.stop(true).fadeIn('fast');
		$mainLeft.stop(true).animate({ width: '15rem' }, 'fast');
		$mainRight.css('overflow-y', 'hidden');
		showSide = true;
	}

	function closeSide() {
		$darkMask.stop(true).fadeOut('fast');
		$mainLeft.stop(true).animate({ width: '0' }, 'fast');
		$mainRight.css('overflow-y', 'visible');
		showSide = false;
	}

	$('.showSide').click(function() {
		if (showSide)
			closeSide();
		else
			openSide();
	});

	$darkMask.click(function() {
		if (showSide)
			closeSide();
	});

	$(window).resize(function() {
		if (!narrowLayout.matches) {
			$mainLeft.stop(true).css('width', '');
			$darkMask.stop(true).hide();
			$mainRight.css('overflow-y', 'visible');
			showSide = false;
		}
	});

	// Content touch-ups, on what the page holds now.
	$('legend').each(function() {
		$(this).after($('<span class="panel-title"></span>').text($(this).text()));
	});

	$('.cbi-section-table-titles, .cbi-section-table-descr, .cbi-section-descr').each(function() {
		if ($(this).text().trim() === '')
			$(this).hide();
	});

	$('input').attr('size', '0');

	$('.cbi-button-up, .cbi-button-down').val('__');

	$('.slide > a').removeAttr('href');
}, { once: true });
