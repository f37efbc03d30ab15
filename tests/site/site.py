#!/usr/bin/env python3
"""Fixture music site for Melodrop's tests.

A small, deterministic stand-in for the music site the program works with.
It serves plain HTTP and TLS on the same loopback port, the catalog pages,
the four list interfaces, song pages with a play button, audio files of
generated content, and failure modes on demand.  See README.md beside this
file for the address scheme.

    python3 site.py --port 0      # prints "PORT <n>" once it listens

It stops on SIGTERM, SIGINT or when its standard input closes (unless
--keep is given).  Standard library only.
"""

import argparse
import collections
import html
import json
import math
import os
import re
import secrets
import select
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

# ---------------------------------------------------------------------------
# Generated catalog
# ---------------------------------------------------------------------------

SONG_MODE_BASE = 100_000_000      # rid = mode * SONG_MODE_BASE + serial

MODE_NORMAL = 0
MODE_M4A = 1
MODE_NO_PLAY = 2
MODE_DEAD_PLAY = 3
MODE_TWO_PLAY = 4
MODE_TWO_REQUESTS = 5
MODE_PAGE_404 = 6
MODE_PAGE_500 = 7
MODE_AUDIO_404 = 8
MODE_AUDIO_500 = 9
MODE_AUDIO_SLOW = 10
MODE_AUDIO_STALL = 11
MODE_AUDIO_DROP = 12
MODE_AUDIO_NOLEN = 13
MODE_AUDIO_CHUNKED = 14
MODE_AUDIO_BIG = 15
MODE_AUDIO_PIECES = 16
MODE_AUDIO_NOSTORE = 17
MODE_PAGE_HANG = 18
MODE_AUDIO_ELEMENT = 19
MODE_MAX = 19

TITLES = ["Rain", "晴天", "Morning Star", "夜曲", "Café Olé", "Blue Road",
          "稻香", "Night Train", "Über den Wolken", "海阔天空", "Paper Moon",
          "What?"]
ARTISTS = ["Ann", "周小雨", "Zoë Lane", "The Quiet Ones", "林夕", "Marco"]
ALBUMS = ["First Light", "十二月", "Harbour", "Échos", "雨季"]
SINGERS = ["Ann", "周小雨", "Zoë Lane", "The Quiet Ones", "林夕", "Marco",
           "陈一", "Kai"]

# Song names of the "oddnames" option: what file names must survive.
ODD_NAMES = ["a/b\\c:d*e?f\"g<h>i|j", "tab\there\x01bell\x07", "..", "", "...",
             "长" * 120, " . "]

# Modes of the songs of a "failmix" catalog, song k taking entry k: every
# way a song can fail.
FAIL_MIX = [MODE_PAGE_404, MODE_PAGE_500, MODE_NO_PLAY, MODE_AUDIO_404,
            MODE_AUDIO_500, MODE_AUDIO_DROP, MODE_AUDIO_STALL]

# Title of every song of a "samename" catalog.
SAME_NAME = "Twin"

RANK_MENU = [
    ("官方", [("93", "飙升榜"), ("17", "新歌榜"), ("16", "热歌榜"),
              ("158", "抖音热歌榜")]),
    ("特色", [("145", "会员畅听榜"), ("187", "流行趋势榜"),
              ("g", "飙升榜(旧)")]),
    ("全球", [("104", "欧美榜"), ("182", "日韩榜")]),
]
DEFAULT_RANK = "93"


def song_mode(rid):
    return rid // SONG_MODE_BASE


def song_title(rid):
    return "%s %d" % (TITLES[rid % len(TITLES)], rid % SONG_MODE_BASE)


def song_artist(rid):
    return ARTISTS[(rid // 7) % len(ARTISTS)]


def song_album(rid):
    return ALBUMS[(rid // 3) % len(ALBUMS)]


def audio_ext(rid):
    return "m4a" if song_mode(rid) == MODE_M4A else "mp3"


def audio_size(rid):
    if song_mode(rid) == MODE_AUDIO_BIG:
        return (rid % SONG_MODE_BASE) * 1024
    return 20000 + (rid % 1000) * 61


# Audio content: byte i of song rid is (37*i + 101*rid + 73*(i >> 16)) mod 256.
# Within a 64 KiB block the bytes repeat every 256, so a block is one of 256
# precomputed tables; a 200 MB file streams from these without being built.
_blocks = {}
_blocks_lock = threading.Lock()


def _block(v):
    with _blocks_lock:
        b = _blocks.get(v)
        if b is None:
            b = bytes((37 * j + v) & 0xFF for j in range(256)) * 256
            _blocks[v] = b
        return b


def audio_bytes(rid, start, end):
    """Yields the content bytes [start, end) in pieces of at most 64 KiB."""
    pos = start
    while pos < end:
        blk = pos >> 16
        v = (101 * rid + 73 * blk) & 0xFF
        off = pos & 0xFFFF
        n = min(0x10000 - off, end - pos)
        yield _block(v)[off:off + n]
        pos += n


# Playable audio ("playable=1"): small files that players and tag libraries
# take for real songs, with content that differs per song. No byte of the
# filler is 0x80 or above, so it never holds an MPEG frame sync.
def _filler(length, seed):
    return bytes((seed * 13 + i * 7) & 0x7F for i in range(length))


PLAYABLE_UNITS = 40  # MPEG frames, or AAC samples of an M4A file


def mpeg_audio(rid):
    """MPEG-1 Layer III frames, 32 kbit/s, 48 kHz, mono: 96 bytes each (the
    header, 17 bytes of side information that make the frame silent, main
    data)."""
    frame_header = bytes.fromhex("FFFB14C0") + bytes(17)
    return b"".join(frame_header + _filler(96 - 21, rid + f)
                    for f in range(PLAYABLE_UNITS))


def _box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def m4a_audio(rid):
    """A minimal M4A file: ftyp, moov with one AAC sound track (64-byte
    samples in one chunk), mdat with the samples."""
    samples, sample_size, timescale = PLAYABLE_UNITS, 64, 44100
    duration = samples * 1024
    be = lambda fmt, *v: struct.pack(">" + fmt, *v)
    matrix = be("9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    ftyp = _box(b"ftyp", b"M4A " + be("I", 0) + b"M4A mp42isom")
    mvhd = _box(b"mvhd", be("5I", 0, 0, 0, timescale, duration) + be("I", 0x10000) +
                be("H", 0x100) + bytes(10) + matrix + bytes(24) + be("I", 2))
    tkhd = _box(b"tkhd", be("6I", 7, 0, 0, 1, 0, duration) + bytes(8) +
                be("4H", 0, 0, 0x100, 0) + matrix + be("2I", 0, 0))
    mdhd = _box(b"mdhd", be("5I", 0, 0, 0, timescale, duration) + be("2H", 0x55C4, 0))
    hdlr = _box(b"hdlr", be("2I", 0, 0) + b"soun" + bytes(12) + b"SoundHandler\0")
    smhd = _box(b"smhd", be("I2H", 0, 0, 0))
    dinf = _box(b"dinf", _box(b"dref", be("2I", 0, 1) + _box(b"url ", be("I", 1))))
    # ES descriptor: AAC LC, 44.1 kHz, stereo, 128 kbit/s.
    specific = bytes.fromhex("05021210")
    config = (bytes([0x04, 13 + len(specific), 0x40, 0x15]) + bytes(3) +
              be("2I", 128000, 128000) + specific)
    sl = bytes.fromhex("060102")
    es = bytes([0x03, 3 + len(config) + len(sl)]) + be("H", 1) + bytes(1) + config + sl
    esds = _box(b"esds", be("I", 0) + es)
    mp4a = _box(b"mp4a", bytes(6) + be("H", 1) + bytes(8) + be("4H", 2, 16, 0, 0) +
                be("I", timescale << 16) + esds)
    stsd = _box(b"stsd", be("2I", 0, 1) + mp4a)
    stts = _box(b"stts", be("4I", 0, 1, samples, 1024))
    stsc = _box(b"stsc", be("5I", 0, 1, 1, samples, 1))
    stsz = _box(b"stsz", be("3I", 0, sample_size, samples))

    def moov(chunk_offset):
        stco = _box(b"stco", be("3I", 0, 1, chunk_offset))
        stbl = _box(b"stbl", stsd + stts + stsc + stsz + stco)
        mdia = _box(b"mdia", mdhd + hdlr + _box(b"minf", smhd + dinf + stbl))
        return _box(b"moov", mvhd + _box(b"trak", tkhd + mdia))

    offset = len(ftyp) + len(moov(0)) + 8
    return ftyp + moov(offset) + _box(b"mdat", _filler(samples * sample_size, rid))


def playable_audio(rid, ext):
    return m4a_audio(rid) if ext == "m4a" else mpeg_audio(rid)


def tone_wav(rid, seconds=3, rate=8000):
    """A WAV file (16-bit PCM, mono) of a sine tone that a browser plays
    out loud: its pitch differs per song."""
    freq = 330 + (rid % 7) * 55
    count = seconds * rate
    samples = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * freq * i / rate)))
                       for i in range(count))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    data = b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", 4 + len(data)) + b"WAVE" + data


class Catalog:
    """A catalog id: "<n>" or "<n>_<option>_<option>...".

    n gives the song count (n mod 1000) and the song ids; the options shape
    the list answers (see README.md)."""

    def __init__(self, text):
        self.text = text
        parts = text.split("_")
        m = re.fullmatch(r"\d{1,9}", parts[0] or "")
        self.valid = m is not None
        self.number = int(parts[0]) if self.valid else 0
        self.count = self.number % 1000
        self.opts = {}
        for p in parts[1:]:
            m = re.fullmatch(r"([a-z]+)(\d*)", p)
            if not m:
                self.valid = False
                continue
            self.opts[m.group(1)] = int(m.group(2)) if m.group(2) else -1

    def opt(self, name, default=None):
        v = self.opts.get(name)
        return default if v is None else v

    def rid(self, k):
        mode = self.opt("mode", 0)
        if self.opt("failmix") is not None:
            mode = FAIL_MIX[k % len(FAIL_MIX)]
        if self.opt("fail") == k + 1:
            mode = MODE_AUDIO_404
        if mode < 0 or mode > MODE_MAX:
            mode = 0
        serial = (self.number % 100000) * 1000 + k + 1
        return mode * SONG_MODE_BASE + serial

    def song(self, k, artist=None):
        rid = self.rid(k)
        name = song_title(rid)
        if k >= 1 and self.opt("twin") == k + 1:
            # The name and singer of the song before it: another song that
            # wants the same file name.
            name = song_title(self.rid(k - 1))
            if artist is None:
                artist = song_artist(self.rid(k - 1))
        other = self.opt("namesof")
        if other is not None and other >= 0:
            # The name and singer of song k of catalog <other> (in this
            # catalog's song mode): the same song on another record, with an
            # id and audio of its own.
            twin = (rid // SONG_MODE_BASE * SONG_MODE_BASE
                    + (other % 100000) * 1000 + k + 1)
            name = song_title(twin)
            if artist is None:
                artist = song_artist(twin)
        if self.opt("oddnames") is not None:
            name = ODD_NAMES[k % len(ODD_NAMES)]
        if self.opt("samename") is not None:
            name = SAME_NAME
            if artist is None:
                artist = song_artist(self.rid(0))
        return {
            "rid": rid,
            "musicrid": "MUSIC_%d" % rid,
            "name": name,
            "artist": artist if artist is not None else song_artist(rid),
            "album": song_album(rid),
            "albumid": rid // 1000,
            "duration": 180 + rid % 120,
            "isListenFee": self.opt("fee", 0) == k + 1,
            "pay": "16515324",
            "hasmv": 0,
        }

    def total(self):
        return self.opt("total", self.count)

    def title(self, kind):
        names = {"playlist": "歌单", "album": "专辑", "rank": "榜单",
                 "singer": "歌手"}
        shared = self.opt("title")
        if shared is not None:
            # Catalogs of one kind with the same "title<t>" share the title.
            return "%s 同名 %d" % (names.get(kind, ""), max(shared, 0))
        return "%s %s" % (names.get(kind, ""), self.text)


def singer_name(cat):
    return SINGERS[cat.number % len(SINGERS)]


# ---------------------------------------------------------------------------
# Shared state: request log and per-catalog answer counters
# ---------------------------------------------------------------------------

class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []
        self.answers = {}

    def log(self, entry):
        with self.lock:
            self.requests.append(entry)
            del self.requests[:-2000]

    def snapshot(self, contains):
        with self.lock:
            return [dict(r) for r in self.requests
                    if not contains or contains in r["path"]]

    def count_answer(self, key):
        with self.lock:
            n = self.answers.get(key, 0) + 1
            self.answers[key] = n
            return n

    def reset(self):
        with self.lock:
            self.requests.clear()
            self.answers.clear()


STATE = State()
STOPPING = threading.Event()


class Behaviour:
    """How the whole site behaves, from the command line (see README.md)."""
    nostore = False          # every response: Cache-Control: no-store
    token = "session"        # "session": kw_token set once; "visit": anew on every page
    page_cookies = False     # pages write a cookie of their own from script
    notice = ""              # the rank overview's announcement (alert), if any


SITE = Behaviour()


# ---------------------------------------------------------------------------
# Limits of a site that pushes back (--throttle, --token-uses, --flaky-page,
# --audio-busy): the state they keep for the run (or until /__reset)
# ---------------------------------------------------------------------------

class Limits:
    throttle = None      # (n, window s, retry-after s): 429 past n list answers a window
    token_uses = 0       # list requests one kw_token serves (0: any number)
    flaky_page = 0       # this page of every list answers 500 once
    audio_busy = None    # (k, retry-after s): first audio request of every k-th song: 429

    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with getattr(self, "lock", threading.Lock()):
            self.served = collections.deque()   # times of the list answers let through
            self.uses = {}                      # kw_token -> list requests served
            self.flaked = set()                 # (list, page) that failed once
            self.audio_refused = {}             # rid -> audio requests refused

    def throttled(self):
        """Retry-After seconds when this list request is over the limit,
        else None (and the request counts)."""
        if not self.throttle:
            return None
        n, window, retry = self.throttle
        now = time.time()
        with self.lock:
            while self.served and self.served[0] <= now - window:
                self.served.popleft()
            if len(self.served) >= n:
                return retry
            self.served.append(now)
            return None

    def token_spent(self, token):
        with self.lock:
            return self.token_uses > 0 and self.uses.get(token, 0) >= self.token_uses

    def use_token(self, token):
        """False when the token has served its requests."""
        if self.token_uses <= 0:
            return True
        with self.lock:
            n = self.uses.get(token, 0)
            if n >= self.token_uses:
                return False
            self.uses[token] = n + 1
            return True

    def flakes(self, key, pn):
        if pn != self.flaky_page:
            return False
        with self.lock:
            if (key, pn) in self.flaked:
                return False
            self.flaked.add((key, pn))
            return True

    def audio_refusal(self, rid):
        """Retry-After seconds for the first two audio requests of every k-th
        song (the song page's own and the first download of it)."""
        if not self.audio_busy:
            return None
        k, retry = self.audio_busy
        if (rid % 1000) % k != 0:
            return None
        with self.lock:
            refused = self.audio_refused.get(rid, 0)
            if refused >= 2:
                return None
            self.audio_refused[rid] = refused + 1
            return retry


LIMITS = Limits()


def parse_limit(text, count):
    """"a:b:c" -> tuple of count ints >= 0 (argparse type)."""
    parts = text.split(":")
    if len(parts) != count or not all(re.fullmatch(r"\d{1,6}", p) for p in parts):
        raise argparse.ArgumentTypeError("expected %d numbers separated by ':'" % count)
    return tuple(int(p) for p in parts)


class Dropped(Exception):
    """The connection was cut on purpose; nothing more may be written."""


# ---------------------------------------------------------------------------
# Transfer options: how a response body goes out
# ---------------------------------------------------------------------------

class Transfer:
    def __init__(self):
        self.status = 200
        self.wait = 0          # ms before the response
        self.delay = 0         # ms before each body piece
        self.chunk = 65536     # body piece size
        self.length = "fixed"  # fixed | none | chunked
        self.stall = -1        # stop sending after this many body bytes
        self.drop = -1         # cut the connection after this many body bytes
        self.reset = -1        # abort the connection (RST) after this many body bytes
        self.cache = "no-store" if SITE.nostore else "private, max-age=0"

    def apply(self, opts):
        """opts: name -> int (or -1 for a bare flag)."""
        for name, value in opts.items():
            if name == "status" and value > 0:
                self.status = value
            elif name == "wait" and value >= 0:
                self.wait = value
            elif name == "delay" and value >= 0:
                self.delay = value
            elif name == "chunk" and value > 0:
                self.chunk = value
            elif name == "nolen":
                self.length = "none"
            elif name == "chunked":
                self.length = "chunked"
            elif name == "stall" and value >= 0:
                self.stall = value
            elif name == "drop" and value >= 0:
                self.drop = value
            elif name == "reset" and value >= 0:
                self.reset = value
            elif name == "nostore":
                self.cache = "no-store"


def query_opts(query):
    """Transfer options from a query string: status=404, nolen=1, ..."""
    opts = {}
    for name, values in parse_qs(query, keep_blank_values=True).items():
        v = values[-1]
        if name in ("nolen", "chunked", "nostore"):
            if v not in ("0", "false"):
                opts[name] = -1
        elif re.fullmatch(r"\d{1,12}", v):
            opts[name] = int(v)
    return opts


# ---------------------------------------------------------------------------
# Pages
# ---------------------------------------------------------------------------

PAGE_SCRIPT_HELPERS = """
function kwToken() {
  var m = document.cookie.match(/(?:^|;\\s*)kw_token=([^;]*)/);
  return m ? m[1] : '';
}
function newReqId() {
  var h = '0123456789abcdef', s = '';
  for (var i = 0; i < 32; i++) s += h[Math.floor(Math.random() * 16)];
  return s.substr(0, 8) + '-' + s.substr(8, 4) + '-' + s.substr(12, 4) + '-' +
         s.substr(16, 4) + '-' + s.substr(20);
}
function showSongs(list) {
  var ul = document.getElementById('songs');
  list.forEach(function (s) {
    var li = document.createElement('li');
    li.className = 'song_item';
    var a = document.createElement('a');
    a.href = '/play_detail/' + s.rid;
    a.textContent = s.name + ' - ' + s.artist;
    li.appendChild(a);
    ul.appendChild(li);
  });
}
"""


PAGE_COOKIE_SCRIPT = """
document.cookie = 'Hm_lpvt_site=' + Date.now() + '; path=/';
"""


def page(title, body, script=""):
    if SITE.page_cookies:
        script = PAGE_COOKIE_SCRIPT + script
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
            "<title>%s</title></head>\n<body>\n%s\n"
            "<script>%s\n%s</script>\n</body></html>\n"
            % (html.escape(title), body, PAGE_SCRIPT_HELPERS, script))


def song_rows(songs):
    rows = []
    for s in songs:
        rows.append('<li class="song_item"><a href="/play_detail/%d">%s</a>'
                    ' <span class="song_artist">%s</span></li>'
                    % (s["rid"], html.escape(s["name"]),
                       html.escape(s["artist"])))
    return "\n".join(rows)


SELF_ASK = {"playlist": ("/api/www/playlist/playListInfo", "pid"),
            "album": ("/api/www/album/albumInfo", "albumId")}


def catalog_page(kind, cat):
    songs = [cat.song(k) for k in range(min(cat.count, 20))]
    body = ('<h1 class="title">%s</h1>\n<ul id="songs">\n%s\n</ul>'
            % (html.escape(cat.title(kind)), song_rows(songs)))
    script = ""
    rn = cat.opt("selfask")
    if rn is not None and kind in SELF_ASK:
        # The page asks the list interface for page 1 itself, like the
        # site's playlist pages do.
        path, key = SELF_ASK[kind]
        script = """
fetch('%s?%s=' + %s + '&pn=1&rn=%d&httpsStatus=1&reqId=' + newReqId(),
      { headers: { 'Csrf': kwToken() } })
  .then(function (r) { return r.json(); })
  .catch(function () {});
""" % (path, key, json.dumps(cat.text), rn if rn > 0 else 20)
    return page(cat.title(kind), body, script)


def singer_page(cat):
    name = singer_name(cat)
    body = ('<div class="singer_info"><p class="name_out">%s</p></div>\n'
            '<ul id="songs"></ul>' % html.escape(name))
    script = """
var xhr = new XMLHttpRequest();
xhr.open('GET', '/api/www/artist/artistMusic?artistid=' + %s +
         '&pn=1&rn=20&httpsStatus=1&reqId=' + newReqId());
xhr.setRequestHeader('Csrf', kwToken());
xhr.onload = function () {
  try { showSongs(JSON.parse(xhr.responseText).data.list); } catch (e) {}
};
xhr.send();
""" % json.dumps(cat.text)
    return page(name, body, script)


def nuxt_menu():
    groups = []
    for gname, items in RANK_MENU:
        entries = ",".join(
            '{sourceid:"%s",name:"%s",intro:a,pic:b,pub:c}' % (sid, name)
            for sid, name in items)
        groups.append('{name:"%s",list:[%s]}' % (gname, entries))
    return ('window.__NUXT__=(function(a,b,c){return {layout:"default",'
            'data:[{bangMenu:[%s],bangId:"%s"}],fetch:{},error:a,'
            'state:{route:"/rankList",logged:c},serverRendered:true}}'
            '(null,"",false));' % (",".join(groups), DEFAULT_RANK))


def rank_overview_page():
    menu = []
    for gname, items in RANK_MENU:
        menu.append('<div class="rank_group"><h3>%s</h3>%s</div>' % (
            html.escape(gname),
            "".join('<a class="rank_item" href="/rankList/%s">%s</a>'
                    % (sid, html.escape(name)) for sid, name in items)))
    body = ('<h1 class="title">排行榜</h1>\n%s\n<ul id="songs"></ul>\n'
            '<script>%s</script>' % ("\n".join(menu), nuxt_menu()))
    script = """
fetch('/api/www/bang/bang/musicList?bangId=%s&pn=1&rn=30&httpsStatus=1&reqId=' +
      newReqId(), { headers: { 'Csrf': kwToken() } })
  .then(function (r) { return r.json(); })
  .then(function (j) { showSongs(j.data.musicList); })
  .catch(function () {});
""" % DEFAULT_RANK
    if SITE.notice:
        # The site's announcement: a dialog the visitor has to close.
        script += "alert(%s);\n" % json.dumps(SITE.notice)
    return page("排行榜", body, script)


def song_page(rid, query):
    mode = song_mode(rid)
    ext = audio_ext(rid)
    audio = "/audio/%d.%s" % (rid, ext)
    if query:
        audio += "?" + query
    urls = [audio]
    if mode == MODE_TWO_REQUESTS:
        urls = ["/audio/%d.m4a" % rid, "/audio/%d.mp3" % rid]
        if query:
            urls = [u + "?" + query for u in urls]
    if mode in (MODE_DEAD_PLAY, MODE_NO_PLAY):
        urls = []
    buttons = 2 if mode == MODE_TWO_PLAY else (0 if mode == MODE_NO_PLAY else 1)
    play = "".join('<i class="icon-icon_play_" title="播放"></i>'
                   for _ in range(buttons))
    if mode == MODE_AUDIO_ELEMENT:
        # As real players do: the button gives the page's <audio> element its
        # source and plays it; the element asks for the file itself.
        play += '<audio id="player" preload="none"></audio>'
    body = ('<h1 class="song_name">%s</h1>\n<p class="artist">%s</p>\n'
            '<div class="controls">%s</div>\n'
            '<div class="play_list"><span class="clear_btn">清空</span>'
            '<ul id="queue"></ul></div>\n'
            '<div class="dialog" id="confirm" style="display:none">'
            '<span class="sure">确定</span></div>'
            % (html.escape(song_title(rid)), html.escape(song_artist(rid)),
               play))
    script = """
var audioUrls = %s;
function playSong() {
  var player = document.getElementById('player');
  if (player) {
    player.src = audioUrls[0];
    player.play().catch(function () {});
    audioUrls = [];
  }
  audioUrls.forEach(function (u) {
    var ctl = new AbortController();
    fetch(u, { signal: ctl.signal, credentials: 'same-origin' })
      .then(function () { ctl.abort(); }).catch(function () {});
  });
  var li = document.createElement('li');
  li.textContent = document.title;
  document.getElementById('queue').appendChild(li);
}
Array.prototype.forEach.call(document.getElementsByClassName('icon-icon_play_'),
  function (b) { b.addEventListener('click', playSong); });
document.getElementsByClassName('clear_btn')[0].addEventListener('click',
  function () { document.getElementById('confirm').style.display = 'block'; });
document.getElementsByClassName('sure')[0].addEventListener('click',
  function () {
    fetch('/play_list/clear?rid=%d').catch(function () {});
    document.getElementById('queue').innerHTML = '';
    document.getElementById('confirm').style.display = 'none';
  });
""" % (json.dumps(urls), rid)
    return page(song_title(rid), body, script)


def index_page():
    body = ('<h1 class="title">Fixture site</h1><ul>'
            '<li><a href="/rankList">排行榜</a></li>'
            '<li><a href="/playlist_detail/45">歌单 45</a></li>'
            '<li><a href="/album_detail/45">专辑 45</a></li>'
            '<li><a href="/singer_detail/45">歌手 45</a></li>'
            '<li><a href="/play_detail/45001">歌曲 45001</a></li></ul>')
    return page("Fixture site", body)


def favicon_png():
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + b"\xd0\x30\x40" * 16 for _ in range(16))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


FAVICON = favicon_png()


# ---------------------------------------------------------------------------
# List interfaces
# ---------------------------------------------------------------------------

INTERFACES = {
    "/api/www/playlist/playListInfo": ("playlist", "pid"),
    "/api/www/album/albumInfo": ("album", "albumId"),
    "/api/www/bang/bang/musicList": ("rank", "bangId"),
    "/api/www/artist/artistMusic": ("singer", "artistid"),
}


def list_answer(kind, cat, pn, rn, empty, req_id):
    artist = singer_name(cat) if kind == "singer" else None
    if cat.opt("repeat") is not None:
        pn = 1
    first = (pn - 1) * rn
    songs = [] if empty else [cat.song(k, artist)
                              for k in range(first, min(first + rn, cat.count))]
    if kind in ("playlist", "album"):
        data = {"id": cat.text,
                "name": "" if cat.opt("noname") is not None else cat.title(kind),
                "album": cat.title(kind), "total": cat.total(),
                "img": "", "musicList": songs}
    elif kind == "rank":
        data = {"num": str(cat.total()), "pub": "2024-01-01",
                "musicList": songs}
    else:
        data = {"total": cat.total(), "list": songs}
    return {"code": 200, "msg": "success", "reqId": req_id, "data": data,
            "success": True}


# ---------------------------------------------------------------------------
# The request handler
# ---------------------------------------------------------------------------

def cookie_value(header, name):
    for part in (header or "").split(";"):
        k, sep, v = part.strip().partition("=")
        if sep and k == name:
            return v
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FixtureSite/1.0"
    verbose = False

    def log_message(self, fmt, *args):
        if self.verbose:
            sys.stderr.write("site: " + (fmt % args) + "\n")

    @property
    def scheme(self):
        return "https" if isinstance(self.connection, ssl.SSLSocket) else "http"

    def do_GET(self):
        self.route(head=False)

    def do_HEAD(self):
        self.route(head=True)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self.route(head=False)

    # -- routing -----------------------------------------------------------

    def route(self, head):
        self.head = head
        url = urlsplit(self.path)
        path, query = url.path, url.query
        if path == "/__requests":
            return self.control_requests(query)
        if path == "/__reset":
            STATE.reset()
            LIMITS.reset()
            return self.send_simple(200, b'{"ok":true}', "application/json")
        self.set_cookies = [
            v.replace(":", "=", 1) + "; Path=/"
            for v in parse_qs(query).get("setcookie", [])
            if re.fullmatch(r"[A-Za-z0-9_]{1,40}:[A-Za-z0-9_.-]{0,80}", v)]
        self.entry = {"method": self.command, "path": self.path,
                      "scheme": self.scheme,
                      "headers": self.header_object(), "status": 0,
                      "time": time.time()}
        STATE.log(self.entry)
        try:
            self.dispatch(path, query)
        except Dropped:
            self.close_connection = True

    def dispatch(self, path, query):
        qopts = query_opts(query)
        m = re.fullmatch(r"/(playlist_detail|album_detail|singer_detail)/([^/]+)",
                         path)
        if m:
            kind = {"playlist_detail": "playlist", "album_detail": "album",
                    "singer_detail": "singer"}[m.group(1)]
            cat = Catalog(m.group(2))
            if not cat.valid:
                return self.send_page(404, page("Not found", "<p>no such catalog</p>"), qopts)
            opts = {"status": cat.opt("pagestatus", -1),
                    "wait": cat.opt("pagewait", -1)}
            opts.update(qopts)
            html_text = singer_page(cat) if kind == "singer" else catalog_page(kind, cat)
            return self.send_page(200, html_text, opts)
        if path == "/rankList":
            return self.send_page(200, rank_overview_page(), qopts)
        m = re.fullmatch(r"/rankList/([^/]+)", path)
        if m:
            cat = Catalog(m.group(1))
            if not cat.valid:
                return self.send_page(404, page("Not found", "<p>no such list</p>"), qopts)
            return self.send_page(200, catalog_page("rank", cat), qopts)
        m = re.fullmatch(r"/play_detail/(\d{1,10})", path)
        if m and int(m.group(1)) < 2 ** 31:
            rid = int(m.group(1))
            failure = {MODE_PAGE_404: 404, MODE_PAGE_500: 500}.get(song_mode(rid))
            if song_mode(rid) == MODE_PAGE_HANG:
                return self.stall()
            if failure:
                return self.send_page(failure, page("出错了", "<p>歌曲不存在</p>"), {})
            # The page's own query goes on to the audio address only.
            return self.send_page(200, song_page(rid, query), {})
        m = re.fullmatch(r"/audio/(\d{1,10})\.(mp3|m4a)", path)
        if m and int(m.group(1)) < 2 ** 31:
            return self.send_audio(int(m.group(1)), m.group(2), qopts)
        if path in INTERFACES:
            return self.send_list(path, query, qopts)
        if path == "/play_list/clear":
            return self.send_body(200, b'{"ok":true}', "application/json", {})
        if path == "/favicon.ico":
            return self.send_body(200, FAVICON, "image/png", qopts)
        if path in ("/", "/index.html"):
            return self.send_page(200, index_page(), qopts)
        return self.send_body(404, b"not found\n", "text/plain", qopts)

    # -- answers -------------------------------------------------------------

    def control_requests(self, query):
        contains = parse_qs(query).get("contains", [""])[-1]
        body = json.dumps(STATE.snapshot(contains), ensure_ascii=False)
        self.send_simple(200, body.encode("utf-8"),
                         "application/json; charset=utf-8")

    def header_object(self):
        obj = {}
        for name, value in self.headers.items():
            obj[name] = obj[name] + ", " + value if name in obj else value
        return obj

    def send_page(self, status, html_text, opts):
        extra = []
        old = cookie_value(self.headers.get("Cookie"), "kw_token")
        if SITE.token == "visit" or old is None or LIMITS.token_spent(old):
            token = secrets.token_hex(8).upper()
            extra.append(("Set-Cookie", "kw_token=%s; Path=/" % token))
        self.send_body(status, html_text.encode("utf-8"),
                       "text/html; charset=utf-8", opts, extra)

    def send_refusal(self, status, message, retry_after=None):
        """An error answer of the list interface, JSON like its others."""
        body = {"success": False, "message": message, "code": status}
        extra = []
        if retry_after:
            body["retry_after"] = retry_after
            extra.append(("Retry-After", str(retry_after)))
            self.entry["retryAfter"] = retry_after
        return self.send_body(status, json.dumps(body).encode(),
                              "application/json; charset=utf-8", {}, extra)

    def list_limits(self, kind, params, key, token):
        """The site's limits on a list request that passed the token rule:
        True when a refusal went out."""
        if not LIMITS.use_token(token):
            self.send_refusal(403, "CSRF token expired")
            return True
        pn = params.get("pn", ["1"])[-1]
        if (LIMITS.flaky_page and pn.isdigit() and
                LIMITS.flakes(kind + ":" + params.get(key, [""])[-1], int(pn))):
            self.send_refusal(500, "internal error")
            return True
        return False

    def send_list(self, path, query, qopts):
        kind, key = INTERFACES[path]
        params = parse_qs(query)
        retry = LIMITS.throttled()
        if retry is not None:
            return self.send_refusal(429, "too many requests", retry)
        cookie_token = cookie_value(self.headers.get("Cookie"), "kw_token")
        csrf = self.headers.get("Csrf")
        if not cookie_token or csrf != cookie_token:
            body = {"success": False, "message": "CSRF token Invalid!",
                    "code": 403}
            return self.send_body(403, json.dumps(body).encode(),
                                  "application/json; charset=utf-8", qopts)
        if self.list_limits(kind, params, key, cookie_token):
            return None
        cat = Catalog(params.get(key, [""])[-1])
        if not cat.valid:
            body = {"code": 404, "msg": "no such list", "data": None}
            return self.send_body(404, json.dumps(body).encode(),
                                  "application/json; charset=utf-8", qopts)

        def number(name, default, low, high):
            v = params.get(name, [""])[-1]
            return max(low, min(high, int(v))) if re.fullmatch(r"-?\d{1,9}", v) else default

        pn = number("pn", 1, 1, 1_000_000)
        rn = number("rn", 20, 1, 1000)
        n = STATE.count_answer(kind + ":" + cat.text)
        empty = (cat.opt("empty") == -1 or
                 (cat.opt("empty", 0) > 0 and n <= cat.opt("empty")))
        opts = {k: v for k, v in cat.opts.items()
                if k in ("status", "wait", "delay", "chunk", "nolen",
                         "chunked", "stall", "drop", "reset", "nostore")}
        opts.update(qopts)
        if cat.opt("notjson") is not None:
            return self.send_body(200, b"<html>busy, try again</html>",
                                  "text/html", opts)
        req_id = params.get("reqId", [""])[-1]
        answer = list_answer(kind, cat, pn, rn, empty, req_id)
        body = json.dumps(answer, ensure_ascii=False).encode("utf-8")
        self.send_body(200, body, "application/json; charset=utf-8", opts)

    def send_audio(self, rid, ext, qopts):
        retry = LIMITS.audio_refusal(rid)
        if retry is not None:
            self.entry["retryAfter"] = retry
            return self.send_body(429, b"too many requests\n", "text/plain",
                                  {}, [("Retry-After", str(retry))])
        mode = song_mode(rid)
        opts = {}
        if mode == MODE_AUDIO_404:
            opts["status"] = 404
        elif mode == MODE_AUDIO_500:
            opts["status"] = 500
        elif mode == MODE_AUDIO_SLOW:
            opts.update(chunk=4096, delay=100)
        elif mode == MODE_AUDIO_STALL:
            opts["stall"] = audio_size(rid) // 2
        elif mode == MODE_AUDIO_DROP:
            opts["drop"] = audio_size(rid) // 2
        elif mode == MODE_AUDIO_NOLEN:
            opts["nolen"] = -1
        elif mode == MODE_AUDIO_CHUNKED:
            opts["chunked"] = -1
        elif mode == MODE_AUDIO_PIECES:
            opts.update(chunk=1024, delay=2)
        elif mode == MODE_AUDIO_NOSTORE:
            opts["nostore"] = -1
        opts.update(qopts)
        playable = playable_audio(rid, ext) if qopts.get("playable") else None
        if mode == MODE_AUDIO_ELEMENT:
            playable = tone_wav(rid)
        size = len(playable) if playable else qopts.get("size", audio_size(rid))
        start, end, status = 0, size, 200
        extra = [("Accept-Ranges", "bytes")]
        rng = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range") or "")
        if rng and (rng.group(1) or rng.group(2)):
            if rng.group(1):
                start = int(rng.group(1))
                end = min(size, int(rng.group(2)) + 1) if rng.group(2) else size
            else:
                start = max(0, size - int(rng.group(2)))
            if start >= size or start >= end:
                return self.send_body(416, b"", "text/plain", {},
                                      [("Content-Range", "bytes */%d" % size)])
            status = 206
            extra.append(("Content-Range",
                          "bytes %d-%d/%d" % (start, end - 1, size)))
        ctype = "audio/mp4" if ext == "m4a" else "audio/mpeg"
        if mode == MODE_AUDIO_ELEMENT:
            ctype = "audio/wav"
        if opts.get("status", status) >= 400:
            return self.send_body(opts["status"], b"audio not available\n",
                                  "text/plain", opts)
        pieces = (iter([playable[start:end]]) if playable
                  else audio_bytes(rid, start, end))
        self.send_body(status, None, ctype, opts, extra,
                       stream=(end - start, pieces))

    # -- sending -------------------------------------------------------------

    def send_simple(self, status, body, ctype):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if not self.head:
            self.wfile.write(body)

    def send_body(self, status, body, ctype, opts, extra=(), stream=None):
        """Sends one response, shaped by the transfer options."""
        t = Transfer()
        t.status = status
        t.apply(opts)
        if t.status != status and t.status >= 400:
            body = ("failure %d on demand\n" % t.status).encode()
            ctype = "text/plain"
            stream = None
        if stream is None:
            stream = (len(body), iter([body]))
        length, pieces = stream
        if t.wait:
            self.sleep(t.wait)
        self.entry["status"] = t.status
        self.send_response(t.status)
        self.send_header("Content-Type", ctype)
        self.send_header("Cache-Control", t.cache)
        for name, value in extra:
            self.send_header(name, value)
        for value in getattr(self, "set_cookies", ()):
            self.send_header("Set-Cookie", value)
        if t.length == "fixed":
            self.send_header("Content-Length", str(length))
        elif t.length == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.head:
            return
        self.wfile.flush()
        sent = 0
        for piece in pieces:
            while piece:
                n = min(len(piece), t.chunk)
                for limit, action in ((t.stall, self.stall), (t.drop, self.drop),
                                      (t.reset, self.reset)):
                    if 0 <= limit < sent + n:
                        self.write_piece(piece[:limit - sent], t)
                        action()
                part, piece = piece[:n], piece[n:]
                if t.delay:
                    self.sleep(t.delay)
                self.write_piece(part, t)
                sent += len(part)
        if t.length == "chunked":
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def write_piece(self, data, t):
        if not data:
            return
        if t.length == "chunked":
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        else:
            self.wfile.write(data)
        self.wfile.flush()

    def sleep(self, ms):
        if STOPPING.wait(ms / 1000.0):
            self.drop()

    def stall(self):
        """Keeps the connection open without sending, until the peer leaves."""
        self.wfile.flush()
        sock = self.connection
        deadline = time.monotonic() + 600
        while not STOPPING.is_set() and time.monotonic() < deadline:
            ready, _, _ = select.select([sock], [], [], 0.2)
            if ready:
                try:
                    if not sock.recv(4096):
                        break
                except (OSError, ssl.SSLError):
                    break
        self.drop()

    def drop(self):
        """Closes the connection at once, mid-body (a plain FIN: the peer
        gets every byte sent so far, then the end of the stream)."""
        sock = self.connection
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            sock.close()
        except OSError:
            pass
        raise Dropped()

    def reset(self):
        """Aborts the connection mid-body, the way a server process that is
        killed or a proxy that gives up does: SO_LINGER 0 makes the close
        send a RST, and bytes still on their way may never arrive."""
        sock = self.connection
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                            struct.pack("ii", 1, 0))
        except OSError:
            pass
        try:
            sock.close()
        except OSError:
            pass
        raise Dropped()

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass


# ---------------------------------------------------------------------------
# Server: plain HTTP and TLS on one port
# ---------------------------------------------------------------------------

class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, tls_context):
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", port), Handler)

    def finish_request(self, request, client_address):
        # A TLS ClientHello starts with the record type 0x16; anything else
        # is taken for plain HTTP.  A connection opened ahead of use may stay
        # silent for long; its thread just waits.
        try:
            first = request.recv(1, socket.MSG_PEEK)
        except OSError:
            return
        if first != b"\x16":
            self.RequestHandlerClass(request, client_address, self)
            return
        try:
            tls = self.tls_context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        if Handler.verbose:
            super().handle_error(request, client_address)


def make_tls_context():
    folder = tempfile.mkdtemp(prefix="melodrop-site-")
    try:
        key = os.path.join(folder, "key.pem")
        cert = os.path.join(folder, "cert.pem")
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec",
             "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", cert, "-days", "7",
             "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        return ctx
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description="Fixture music site")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--keep", action="store_true",
                        help="keep running when standard input closes")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--nostore", action="store_true",
                        help="every response forbids caching")
    parser.add_argument("--token", choices=("session", "visit"),
                        default="session",
                        help="kw_token once per browser session, or anew "
                             "on every page visit")
    parser.add_argument("--page-cookies", action="store_true",
                        help="pages write a cookie of their own from script")
    parser.add_argument("--notice", default="",
                        help="the rank overview page shows this text with "
                             "alert() once it has asked for its list")
    parser.add_argument("--throttle", type=lambda t: parse_limit(t, 3),
                        metavar="N:W:R",
                        help="429 with Retry-After R (0: none) to list requests "
                             "once N came through within W seconds")
    parser.add_argument("--token-uses", type=int, default=0, metavar="N",
                        help="a kw_token serves N list requests, then 403 "
                             "until a page visit gives a new one")
    parser.add_argument("--flaky-page", type=int, default=0, metavar="P",
                        help="page P of every list answers 500 once")
    parser.add_argument("--audio-busy", type=lambda t: parse_limit(t, 2),
                        metavar="K:R",
                        help="the first audio request of every K-th song "
                             "answers 429 with Retry-After R")
    args = parser.parse_args()
    Limits.throttle = args.throttle
    Limits.token_uses = max(0, args.token_uses)
    Limits.flaky_page = max(0, args.flaky_page)
    Limits.audio_busy = args.audio_busy if args.audio_busy and args.audio_busy[0] > 0 else None
    Handler.verbose = args.verbose
    SITE.nostore = args.nostore
    SITE.token = args.token
    SITE.page_cookies = args.page_cookies
    SITE.notice = args.notice

    server = Server(args.port, make_tls_context())

    def stop(*_):
        if not STOPPING.is_set():
            STOPPING.set()
            threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if not args.keep:
        def watch_stdin():
            try:
                while sys.stdin.buffer.read(4096):
                    pass
            except OSError:
                pass
            stop()
        threading.Thread(target=watch_stdin, daemon=True).start()

    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.2)
    server.server_close()


if __name__ == "__main__":
    main()
