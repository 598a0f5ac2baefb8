"""The HTML report of 'bandjet inspect --html' in a real headless Chromium.

Known streams are printed from small generated pictures, then their reports are loaded with
--dump-dom and --screenshot, and driven through WebDriver: selecting bands and rows, the plane
toggles, an invalid stream and a table of tens of thousands of commands.

usage: report_browser_test.py BANDJET [unittest options]
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from html.parser import HTMLParser

BANDJET = None
WORK = None
MODE = '2'  # print mode 2: colour mode 1 (C M Y k), 4 bits per pixel

WHITE, CYAN, MAGENTA, YELLOW, BLACK = (255, 255, 255), (0, 255, 255), (255, 0, 255), (255, 255, 0), (0, 0, 0)
WIDTH, HEIGHT = 320, 192  # twelve bands


def known_pixel(x, y):
    """The known page: bands 0-1 blank, cyan | magenta in bands 2-6, yellow | black in bands 7-10,
    black alone on the left in band 11 (a k-only band)."""
    if y < 32:
        return WHITE
    if y < 112:
        return CYAN if x < WIDTH // 2 else MAGENTA
    if y < 176:
        return YELLOW if x < WIDTH // 2 else BLACK
    return BLACK if x < WIDTH // 2 else WHITE


def write_ppm(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            rows += bytes(pixel(x, y))
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (width, height) + bytes(rows))


def read(path, mode='rb'):
    with open(path, mode) as f:
        return f.read()


def run(*args, check=True):
    return subprocess.run([BANDJET, *args], check=check, capture_output=True)


def png_pixels(data):
    """(width, height, channels, rows) of a non-interlaced PNG: grey, RGB or RGBA at 8 bits, or a
    palette at 1 to 8 bits, which comes back as RGB."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    pos, idat, header, palette = 8, b'', None, None
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], 'big')
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = body
        elif kind == b'PLTE':
            palette = [body[i:i + 3] for i in range(0, len(body), 3)]
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height = int.from_bytes(header[0:4], 'big'), int.from_bytes(header[4:8], 'big')
    depth, colour, interlace = header[8], header[9], header[12]
    assert interlace == 0 and (colour == 3 or depth == 8) and colour in (0, 2, 3, 6), header
    channels = {0: 1, 2: 3, 3: 1, 6: 4}[colour]
    step = max(1, channels * depth // 8)  # bytes a filter looks back
    stride = (width * channels * depth + 7) // 8
    raw, rows, previous = zlib.decompress(idat), [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        if colour == 3:
            per = 8 // depth
            indices = [(line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1) for x in range(width)]
            rows.append(b''.join(palette[i] for i in indices))
        else:
            rows.append(bytes(line))
    return width, height, 3 if colour == 3 else channels, rows


def pixel(image, x, y):
    width, height, channels, rows = image
    px = rows[y][x * channels:(x + 1) * channels]
    return tuple(px[:3]) if channels >= 3 else (px[0],) * 3


def near(colour, expected, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def chromium_flags(profile):
    flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
             '--user-data-dir=' + profile]
    if os.geteuid() == 0:
        flags.append('--no-sandbox')  # Chromium refuses to run as root inside its sandbox
    return flags


def chromium(*args):
    profile = tempfile.mkdtemp(dir=WORK)
    result = subprocess.run([shutil.which('chromium'), *chromium_flags(profile), *args],
                            capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr.decode(errors='replace')[-2000:]
    return result.stdout


class Rows(HTMLParser):
    """Collects the command table's rows (index, offset, classes, cell texts) and a few elements
    by id from a dumped DOM."""

    def __init__(self):
        super().__init__()
        self.rows, self.texts, self.capture, self.cell = [], {}, None, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        classes = (attrs.get('class') or '').split()
        if 'row' in classes and 'data-offset' in attrs:
            self.rows.append((int(attrs['data-index']), int(attrs['data-offset']), classes, []))
        elif tag == 'span' and self.rows and self.capture is None and self.cell is None:
            self.cell = ''
        if attrs.get('id') in ('verdict', 'stream-facts') or 'page-facts' in classes:
            self.capture = attrs.get('id') or 'page-facts'
            self.texts[self.capture] = ''

    def handle_endtag(self, tag):
        if tag in ('p', 'dl'):
            self.capture = None
        if tag == 'span' and self.cell is not None:
            self.rows[-1][3].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.capture:
            self.texts[self.capture] += data + ' '
        if self.cell is not None:
            self.cell += data


def setUpModule():
    started = time.monotonic()
    write_ppm(os.path.join(WORK, 'known.ppm'), WIDTH, HEIGHT, known_pixel)
    run('print', '--mode', MODE, os.path.join(WORK, 'known.ppm'), '-o', os.path.join(WORK, 'known.prn'))
    stream = read(os.path.join(WORK, 'known.prn'))
    # Cut the stream inside its tenth command: an invalid stream with a page decoded part way.
    facts = json.loads(run('inspect', '--mode', MODE, '--json', '--dump', os.path.join(WORK, 'known.prn')).stdout)
    cut = facts['commands'][10]['offset'] + 9
    with open(os.path.join(WORK, 'cut.prn'), 'wb') as f:
        f.write(stream[:cut])
    # A tall narrow page of 6000 bands, each with ink in every plane: 24000 band commands.
    write_ppm(os.path.join(WORK, 'tall.ppm'), 16, 16 * 6000, lambda x, y: (CYAN, MAGENTA, YELLOW, BLACK)[y // 16 % 4])
    run('print', '--mode', MODE, os.path.join(WORK, 'tall.ppm'), '-o', os.path.join(WORK, 'tall.prn'))
    for name in ('known', 'cut', 'tall'):
        prn = os.path.join(WORK, name + '.prn')
        run('inspect', '--mode', MODE, prn, '--html', os.path.join(WORK, name + '.html'), check=False)
    # The known page on a sheet of 100 x 50 mm at 254 dpi: 1000 x 500 pixels, the page in its corner.
    run('inspect', '--mode', MODE, os.path.join(WORK, 'known.prn'), '--html', os.path.join(WORK, 'sheet.html'),
        '--paper', '100x50mm', '--dpi', '254')
    # The known page and its mirror image in every colour mode, in normal jobs and a page-mode job.
    known, mirrored = os.path.join(WORK, 'known.ppm'), os.path.join(WORK, 'mirrored.ppm')
    write_ppm(mirrored, WIDTH, HEIGHT, lambda x, y: known_pixel(WIDTH - 1 - x, y))
    for name, args in OTHER_JOBS.items():
        prn = os.path.join(WORK, name + '.prn')
        run('print', *args, known, mirrored, '-o', prn)
        mode = args[args.index('--mode') + 1]
        run('inspect', '--mode', mode, *(['--page-mode'] if '--page-mode' in args else []), prn,
            '--html', os.path.join(WORK, name + '.html'))
    print(f'streams and reports made in {time.monotonic() - started:.1f} s', file=sys.stderr)


# Print modes of colour modes 2 (K), 3 (C M Y K), 4 (C M Y K k) and 5 (eight planes), and a page-mode job.
OTHER_JOBS = {'mode20': ['--mode', '20'], 'mode24': ['--mode', '24'], 'mode97': ['--mode', '97'],
              'mode1947': ['--mode', '1947'], 'pagemode': ['--mode', '0', '--page-mode']}


def facts_of(name, *mode):
    """What --json says of a stream; `mode` is '--mode', INDEX and more, print mode 2 when not given."""
    return json.loads(run('inspect', *(mode or ('--mode', MODE)), '--json', '--dump',
                          os.path.join(WORK, name + '.prn'), check=False).stdout)


def url(name):
    return 'file://' + os.path.join(WORK, name + '.html')


class DumpedReport(unittest.TestCase):
    def test_dom_holds_every_command_verdict_and_page_facts(self):
        facts = facts_of('known')
        page = Rows()
        page.feed(chromium('--dump-dom', url('known')).decode())
        self.assertEqual([(i, c['offset']) for i, c in enumerate(facts['commands'])],
                         [(index, offset) for index, offset, _, _ in page.rows])
        # Every band command's cells say what --json says of it.
        keys = ('band', 'plane', 'records', 'inkedLines', 'size', 'codedBytes', 'rawBytes')
        for command, (_, _, _, cells) in zip(facts['commands'], page.rows):
            if command['kind'] == 'band':
                self.assertEqual([str(command[key]) for key in keys], [cells[i] for i in (5, 6, 7, 8, 9, 10, 11)])
        self.assertIn('valid: 1 page, %d commands' % len(facts['commands']), page.texts['verdict'])
        self.assertIn('%d lines of %d pixels' % (HEIGHT, WIDTH), page.texts['page-facts'])
        self.assertIn('%d sent, %d skipped' % (facts['pages'][0]['bandsSent'], facts['pages'][0]['bandsSkipped']),
                      page.texts['stream-facts'])

    def test_invalid_stream_shows_the_error_row(self):
        facts = facts_of('cut')
        self.assertFalse(facts['valid'])
        page = Rows()
        page.feed(chromium('--dump-dom', url('cut')).decode())
        self.assertIn('invalid: offset %d' % facts['error']['offset'], page.texts['verdict'])
        last_index, last_offset, classes, _ = page.rows[-1]
        self.assertEqual((last_index, last_offset), (len(facts['commands']), facts['error']['offset']))
        self.assertIn('error', classes)

    def test_embedded_page_is_the_png_render(self):
        html = read(os.path.join(WORK, 'known.html'), 'r')
        start = html.index('"composite":"data:image/png;base64,') + len('"composite":"data:image/png;base64,')
        embedded = png_pixels(base64.b64decode(html[start:html.index('"', start)]))
        run('inspect', '--mode', MODE, os.path.join(WORK, 'known.prn'), '--png', os.path.join(WORK, 'known.png'))
        rendered = png_pixels(read(os.path.join(WORK, 'known.png')))
        self.assertEqual(embedded, rendered)
        for x, y, colour in ((40, 60, CYAN), (280, 60, MAGENTA), (40, 150, YELLOW), (280, 150, BLACK),
                             (40, 185, BLACK), (280, 185, WHITE), (100, 10, WHITE)):
            self.assertTrue(near(pixel(embedded, x, y), colour), (x, y, pixel(embedded, x, y)))

    def test_every_page_is_its_png_render(self):
        html = read(os.path.join(WORK, 'mode24.html'), 'r')
        embedded = [png_pixels(base64.b64decode(found))
                    for found in re.findall(r'"composite":"data:image/png;base64,([^"]*)"', html)]
        run('inspect', '--mode', '24', os.path.join(WORK, 'mode24.prn'), '--png', os.path.join(WORK, 'mode24.png'))
        rendered = [png_pixels(read(os.path.join(WORK, 'mode24-%d.png' % n))) for n in (1, 2)]
        self.assertEqual(rendered, embedded)
        self.assertNotEqual(embedded[0], embedded[1])

    def test_screenshot_shows_the_ink_where_the_stream_put_it(self):
        shot_path = os.path.join(WORK, 'shot.png')
        chromium('--screenshot=' + shot_path, '--window-size=1200,900', url('known'))
        shot = png_pixels(read(shot_path))
        # Find the page by its cyan block, then look at the other blocks where the known page has them.
        cyan = [(x, y) for y in range(0, shot[1], 2) for x in range(0, shot[0] // 2, 2) if near(pixel(shot, x, y), CYAN, 20)]
        self.assertGreater(len(cyan), 1000, 'no cyan block in the screenshot')
        left, top = min(x for x, _ in cyan), min(y for _, y in cyan)
        right, bottom = max(x for x, _ in cyan), max(y for _, y in cyan)
        scale = (right - left) / (WIDTH // 2)  # the cyan block is half the page wide, 80 lines high
        self.assertAlmostEqual((bottom - top) / 80, scale, delta=0.1 * scale)
        at = lambda x, y: pixel(shot, round(left + x * scale), round(top + (y - 32) * scale))
        for x, y, colour in ((80, 70, CYAN), (240, 70, MAGENTA), (80, 140, YELLOW), (240, 140, BLACK),
                             (80, 184, BLACK), (240, 184, WHITE), (160, 16, WHITE)):
            self.assertTrue(near(at(x, y), colour), (x, y, at(x, y)))


class Interaction(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which('chromium')
        for flag in chromium_flags(tempfile.mkdtemp(dir=WORK)):
            options.add_argument(flag)
        options.add_argument('--window-size=1200,900')
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        cls.driver = webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options)
        cls.driver.set_page_load_timeout(60)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def load(self, name):
        self.driver.get(url(name))
        self.driver.get_log('browser')  # what an earlier page logged
        return self.driver

    def css(self, selector):
        return self.driver.find_elements('css selector', selector)

    def click_band(self, target, band, drawn_lines=HEIGHT):
        """Clicks the middle of a band's lines on the ruler or the sheet, drawn_lines tall."""
        from selenium.webdriver.common.action_chains import ActionChains
        box = target.rect
        y = (band * 16 + 8) / drawn_lines * box['height'] - box['height'] / 2
        ActionChains(self.driver).move_to_element_with_offset(target, 0, round(y)).click().perform()

    def test_clicking_a_band_selects_its_rows(self):
        self.load('known')
        facts = facts_of('known')
        for band in (3, 11):
            self.click_band(self.css('.ruler')[0], band)
            expected = [c['offset'] for c in facts['commands'] if c['kind'] == 'band' and c['band'] == band]
            self.assertEqual(expected, [int(r.get_attribute('data-offset')) for r in self.css('.row.selected')])
        # Hovering names the band, its lines, plane set and each plane's coded bytes.
        from selenium.webdriver.common.action_chains import ActionChains
        sheet = self.css('.sheet')[0]
        ActionChains(self.driver).move_to_element_with_offset(
            sheet, 0, round((3 * 16 + 8) / HEIGHT * sheet.rect['height'] - sheet.rect['height'] / 2)).perform()
        coded = ', '.join('%s %s bytes' % (c['plane'], format(c['codedBytes'], ',')) for c in facts['commands']
                          if c['kind'] == 'band' and c['band'] == 3)
        self.assertEqual('band 3, lines 48 to 63, sent under plane set all planes: ' + coded,
                         self.css('#tooltip')[0].text)
        # The blank bands 0 and 1 were passed over by a skip command: selecting one selects that.
        self.click_band(self.css('.sheet')[0], 1)
        skips = [c['offset'] for c in facts['commands'] if c['kind'] == 'skip' and c['band'] <= 1 < c['band'] + c['bands']]
        self.assertEqual(skips, [int(r.get_attribute('data-offset')) for r in self.css('.row.selected')])

    def test_a_page_on_its_sheet_keeps_its_bands_in_place(self):
        self.load('sheet')
        facts = facts_of('known')
        self.assertIn('drawn on its sheet of 1000 x 500 pixels', self.css('.page-facts')[0].text)
        sheet = self.css('.sheet')[0]
        self.assertAlmostEqual(sheet.rect['width'] / sheet.rect['height'], 2, delta=0.05)
        for target in (self.css('.ruler')[0], sheet):
            self.click_band(target, 3, drawn_lines=500)
            expected = [c['offset'] for c in facts['commands'] if c['kind'] == 'band' and c['band'] == 3]
            self.assertEqual(expected, [int(r.get_attribute('data-offset')) for r in self.css('.row.selected')])
        self.load('known')
        self.assertIn('drawn down and right to its last ink', self.css('.page-facts')[0].text)

    def test_clicking_a_row_marks_its_band(self):
        self.load('known')
        facts = facts_of('known')
        index = next(i for i, c in enumerate(facts['commands'])
                     if c['kind'] == 'band' and c['band'] == 8 and c['plane'] == 'Y')
        self.css('.row[data-index="%d"]' % index)[0].click()
        marks = [m for m in self.css('.sheet .mark, .ruler .mark') if m.is_displayed()]
        self.assertEqual(2, len(marks))
        sheet = self.css('.sheet')[0].rect
        for mark in marks:
            self.assertEqual(('8', '8'), (mark.get_attribute('data-first'), mark.get_attribute('data-last')))
        top = marks[0].rect['y'] - sheet['y']
        self.assertAlmostEqual(top, 8 * 16 / HEIGHT * sheet['height'], delta=1.5)
        self.assertAlmostEqual(marks[0].rect['height'], 16 / HEIGHT * sheet['height'], delta=1.5)
        self.assertIn('current', self.css('.row[data-index="%d"]' % index)[0].get_attribute('class'))
        # The down arrow moves on to the next command: plane k of the same band, then band 9.
        from selenium.webdriver.common.keys import Keys
        table = self.css('#table-scroll')[0]
        for expected in (facts['commands'][index + 1], facts['commands'][index + 2]):
            table.send_keys(Keys.ARROW_DOWN)
            current = self.css('.row.current')[0]
            self.assertEqual(str(expected['offset']), current.get_attribute('data-offset'))
            mark = self.css('.sheet .mark')[0]
            self.assertEqual(str(expected['band']), mark.get_attribute('data-first'))

    def test_filter_narrows_the_table_to_kinds_and_planes(self):
        self.load('known')
        commands = facts_of('known')['commands']
        names = lambda c: c.get('planes', '').split()
        cases = {
            'skip': [c for c in commands if c['kind'] == 'skip'],
            'plane-set': [c for c in commands if c['kind'] == 'plane-set'],
            'C M': [c for c in commands if c.get('plane') in ('C', 'M') or {'C', 'M'} & set(names(c))],
            'band k': [c for c in commands if c['kind'] == 'band' and c['plane'] == 'k'],
            'start': [c for c in commands if c['kind'].startswith('start')],
        }
        box = self.css('#filter')[0]
        for text, expected in cases.items():
            with self.subTest(text):
                box.clear()
                box.send_keys(text)
                self.assertEqual([c['offset'] for c in expected],
                                 [int(r.get_attribute('data-offset')) for r in self.css('#table-body .row')])
        box.clear()
        box.send_keys('band Q')
        self.assertIn('not a command kind or plane: Q', self.css('#filter-note')[0].text)

    def test_zoom_shows_the_page_pixel_for_pixel(self):
        self.load('known')
        from selenium.webdriver.support.ui import Select
        for zoom, scale in (('1', 1), ('4', 4)):
            Select(self.css('#zoom')[0]).select_by_value(zoom)
            sheet = self.css('.sheet')[0]
            self.assertEqual((WIDTH * scale, HEIGHT * scale), (sheet.rect['width'], sheet.rect['height']))
            rendering = self.driver.execute_script(
                "return getComputedStyle(document.querySelector('img.composite')).imageRendering;")
            self.assertEqual('pixelated', rendering)

    def test_plane_toggle_takes_its_ink_off_the_page(self):
        self.load('known')
        sheet = self.css('.sheet')[0]
        w, h = sheet.rect['width'], sheet.rect['height']
        points = {'cyan': (0.25, 70 / HEIGHT), 'magenta': (0.75, 70 / HEIGHT), 'black': (0.75, 140 / HEIGHT)}

        def colours():
            image = png_pixels(sheet.screenshot_as_png)
            sx, sy = image[0] / w, image[1] / h
            return {name: pixel(image, int(fx * w * sx), int(fy * h * sy)) for name, (fx, fy) in points.items()}

        before = colours()
        self.assertTrue(near(before['cyan'], CYAN), before)
        toggle = self.css('.plane-toggle[data-plane="0"]')[0]  # C
        toggle.click()
        after = colours()
        self.assertTrue(near(after['cyan'], WHITE), after)  # cyan is C alone
        self.assertTrue(near(after['magenta'], MAGENTA), after)
        self.assertTrue(near(after['black'], BLACK), after)
        self.css('.plane-toggle[data-plane="3"]')[0].click()  # k as well
        self.assertTrue(near(colours()['black'], WHITE))
        for plane in ('0', '3'):
            self.css('.plane-toggle[data-plane="%s"]' % plane)[0].click()
        self.assertEqual(before, colours())

    def test_invalid_stream_loads_without_script_errors(self):
        driver = self.load('cut')
        facts = facts_of('cut')
        self.assertIn('invalid: offset %d' % facts['error']['offset'], self.css('#verdict')[0].text)
        error_row = self.css('.row.error')[0]
        self.assertTrue(error_row.is_displayed())
        self.assertIn(facts['error']['message'], error_row.text)
        self.assertEqual([], [entry for entry in driver.get_log('browser') if entry['level'] == 'SEVERE'])
        self.assertTrue(self.css('.sheet img.composite')[0].get_attribute('complete'))

    def test_every_colour_mode_and_page_mode_load_whole(self):
        for name, args in OTHER_JOBS.items():
            with self.subTest(name):
                driver = self.load(name)
                mode = ['--mode', args[args.index('--mode') + 1]] + (['--page-mode'] if '--page-mode' in args else [])
                facts = facts_of(name, *mode)
                self.assertTrue(facts['valid'])
                self.assertEqual(len(facts['pages']), len(self.css('article.page')))
                self.assertEqual(len(facts['pages'][0]['planes']), len(self.css('.plane-toggle')))
                widths = driver.execute_script(
                    "return [...document.querySelectorAll('img.composite')].map((i) => i.complete && i.naturalWidth);")
                self.assertEqual([page['widthPixels'] for page in facts['pages']], widths)
                # The last band command is marked on its own page.
                index = max(i for i, c in enumerate(facts['commands']) if c['kind'] == 'band')
                driver.execute_script("arguments[0].scrollTop = arguments[0].scrollHeight;", self.css('#table-scroll')[0])
                self.css('.row[data-index="%d"]' % index)[0].click()
                page = facts['commands'][index]['page']
                marked = self.css('article.page[data-page="%d"] .sheet .mark' % page)[0]
                self.assertTrue(marked.is_displayed())
                self.assertEqual(str(facts['commands'][index]['band']), marked.get_attribute('data-first'))
                self.assertEqual([], [e for e in driver.get_log('browser') if e['level'] == 'SEVERE'])

    def test_long_table_draws_only_the_rows_in_view(self):
        started = time.monotonic()
        driver = self.load('tall')
        loaded = time.monotonic() - started
        facts = facts_of('tall')
        count = len(facts['commands'])
        self.assertGreater(count, 20000)
        self.assertLess(len(self.css('#table-body .row')), 200)
        driver.execute_script("const s = document.getElementById('table-scroll'); s.scrollTop = s.scrollHeight;")
        time.sleep(0.3)
        offsets = [int(r.get_attribute('data-offset')) for r in self.css('#table-body .row')]
        self.assertIn(facts['commands'][-1]['offset'], offsets)
        # The filter narrows the long table too: the band commands of plane k, one per band.
        box = self.css('#filter')[0]
        box.send_keys('band k')
        note = self.css('#filter-note')[0].text
        bands_k = sum(1 for c in facts['commands'] if c['kind'] == 'band' and c['plane'] == 'k')
        self.assertIn('%s of' % format(bands_k, ','), note)
        self.assertEqual([], [entry for entry in driver.get_log('browser') if entry['level'] == 'SEVERE'])
        print(f'report of {count} commands loaded in {loaded:.1f} s', file=sys.stderr)
        self.assertLess(loaded, 20)


if __name__ == '__main__':
    BANDJET = os.path.abspath(sys.argv.pop(1))
    WORK = tempfile.mkdtemp(prefix='bandjet-report-')
    started = time.monotonic()
    try:
        program = unittest.main(exit=False, verbosity=2)
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
    print(f'browser tests took {time.monotonic() - started:.1f} s', file=sys.stderr)
    sys.exit(0 if program.result.wasSuccessful() else 1)
