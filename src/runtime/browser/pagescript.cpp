/*
 * Builds the JavaScript that forms the page's end of the script bridge. The main script asks the
 * host for a context through window.prompt, defines the values it gets back on window, and wraps
 * host functions so that calling one sends another prompt and waits for the answer. Messages are
 * JSON in which each value carries a type tag. A second, short script finds the frame holding a
 * given context number and evaluates an expression on the handle the main script left there. That
 * handle sits under the reach key, so source and reachDocument must be given the same one.
 */
#include "pagescript.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Built-ins are captured first, so this must run before page scripts for later replacements not to
// matter. A window that already has the key is left alone, and without a context from the host no
// handle is defined. Encoding turns whatever it cannot carry into undefined: a reference back to
// an enclosing object, objects nested beyond 101 levels, values past the first 200000. An object
// met twice side by side is encoded twice. NaN, the infinities and -0 travel as text because JSON
// would lose them. A call's reply installs its new globals before its error is thrown or its
// result returned.
const char *const Source = R"JS(
(function () {
'use strict';
var MARK = %1, KEY = %2;
var W = window;
if (Object.prototype.hasOwnProperty.call(W, KEY)) return;
var P = W.prompt, JP = JSON.parse, JS = JSON.stringify, OK = Object.keys, DP = Object.defineProperty,
    FREEZE = Object.freeze, isArr = Array.isArray, U8 = Uint8Array, FCC = String.fromCharCode,
    STR = String, BTOA = W.btoa, ATOB = W.atob, DATE = Date, ERR = Error, EVAL = W.eval,
    SETT = W.setTimeout, toStr = Object.prototype.toString, dateTime = Date.prototype.getTime,
    FNS = new WeakMap(), wmGet = WeakMap.prototype.get, wmSet = WeakMap.prototype.set,
    wmHas = WeakMap.prototype.has, apply = Function.prototype.apply, call = Function.prototype.call;
var CTX = 0, budget = 0;

function ask(o) {
    var r;
    try { r = call.call(P, W, MARK, JS(o)); } catch (e) { return null; }
    if (typeof r !== 'string') return null;
    try { return JP(r); } catch (e) { return null; }
}

function num(v) {
    if (v !== v) return {t: 'd', s: 'NaN'};
    if (v === Infinity) return {t: 'd', s: 'Infinity'};
    if (v === -Infinity) return {t: 'd', s: '-Infinity'};
    if (v === 0 && 1 / v < 0) return {t: 'd', s: '-0'};
    return {t: 'd', v: v};
}

function b64(buf) {
    var u = new U8(buf), s = '', i, j, part;
    for (i = 0; i < u.length; i += 0x4000) {
        part = [];
        for (j = i; j < u.length && j < i + 0x4000; j++) part[j - i] = u[j];
        s += call.call(apply, FCC, null, part);
    }
    return BTOA(s);
}

function unb64(s) {
    var t = ATOB(s), u = new U8(t.length), i;
    for (i = 0; i < t.length; i++) u[i] = t.charCodeAt(i);
    return u.buffer;
}

function props(v, o, seen) {
    var k = [], vals = [], keys, i, x;
    try { keys = OK(v); } catch (e) { keys = []; }
    for (i = 0; i < keys.length; i++) {
        try { x = v[keys[i]]; } catch (e) { x = undefined; }
        k[k.length] = keys[i];
        vals[vals.length] = enc(x, seen);
    }
    o.k = k;
    o.v = vals;
    return o;
}

function enc(v, seen) {
    var ty = typeof v, i, a, o, tag, ms;
    if (++budget > 200000) return {t: 'u'};
    if (v === undefined) return {t: 'u'};
    if (v === null) return {t: 'n'};
    if (ty === 'boolean') return {t: 'b', v: v};
    if (ty === 'number') return num(v);
    if (ty === 'string') return {t: 's', v: v};
    if (ty !== 'object' && ty !== 'function') return {t: 'u'};
    if (seen.length > 100) return {t: 'u'};
    for (i = 0; i < seen.length; i++) if (seen[i] === v) return {t: 'u'};
    seen[seen.length] = v;
    try {
        tag = call.call(toStr, v);
        if (tag === '[object ArrayBuffer]') return {t: 'ab', v: b64(v)};
        if (isArr(v)) {
            a = [];
            for (i = 0; i < v.length; i++) a[i] = enc(v[i], seen);
            return {t: 'a', v: a};
        }
        if (ty === 'function') {
            o = {t: 'f', nm: ''};
            try { o.nm = STR(v.name || ''); } catch (e) {}
            if (call.call(wmHas, FNS, v)) o.id = call.call(wmGet, FNS, v);
            return props(v, o, seen);
        }
        if (tag === '[object Date]') {
            o = props(v, {t: 'dt'}, seen);
            ms = call.call(dateTime, v);
            if (ms === ms) o.ms = ms;
            return o;
        }
        try { if (v.window === v) return {t: 'o', k: [], v: []}; } catch (e) { return {t: 'o', k: [], v: []}; }
        return props(v, {t: 'o'}, seen);
    } catch (e) {
        return {t: 'u'};
    } finally {
        seen.length = seen.length - 1;
    }
}

function encode(v) {
    budget = 0;
    return enc(v, []);
}

function define(target, key, value, attr) {
    try {
        DP(target, key, {value: value, writable: !(attr & 1), enumerable: !(attr & 2),
                         configurable: !(attr & 4)});
    } catch (e) {}
}

function fill(target, o) {
    var k = o.k || [], v = o.v || [], i;
    for (i = 0; i < k.length; i++) define(target, STR(k[i]), dec(v[i]), 0);
    return target;
}

function dec(o) {
    var a, i, items;
    if (!o || typeof o !== 'object') return undefined;
    switch (o.t) {
    case 'n': return null;
    case 'b': return !!o.v;
    case 'i': return +o.v;
    case 'd':
        if (o.s === 'NaN') return NaN;
        if (o.s === 'Infinity') return Infinity;
        if (o.s === '-Infinity') return -Infinity;
        if (o.s === '-0') return -0;
        return +o.v;
    case 's': return STR(o.v);
    case 'ab': return unb64(STR(o.v || ''));
    case 'a':
        a = [];
        items = o.v || [];
        for (i = 0; i < items.length; i++) a[i] = dec(items[i]);
        return a;
    case 'o': return fill({}, o);
    case 'dt': return fill(new DATE('ms' in o ? o.ms : NaN), o);
    case 'f': return fill('id' in o ? fn(o.id, o.nm) : {}, o);
    }
    return undefined;
}

function install(list) {
    var i, it;
    if (!list) return;
    for (i = 0; i < list.length; i++) {
        it = list[i];
        define(W, STR(it.n), dec(it.v), it.a | 0);
    }
}

function fn(id, name) {
    var f = function () {
        var a = [], i, r, th;
        for (i = 0; i < arguments.length; i++) a[i] = encode(arguments[i]);
        th = (this === undefined || this === null || this === W) ? undefined : encode(this);
        r = ask({t: 'call', c: CTX, fn: id, a: a, th: th});
        if (!r) throw new ERR('The renderer did not answer');
        install(r.i);
        if (typeof r.e === 'string') throw new ERR(r.e);
        return dec(r.r);
    };
    try { DP(f, 'name', {value: STR(name || '')}); } catch (e) {}
    call.call(wmSet, FNS, f, id);
    return f;
}

var path = [], w = W, p, i, idx;
try {
    while (w !== w.top) {
        p = w.parent;
        idx = -1;
        for (i = 0; i < p.frames.length; i++) if (p.frames[i] === w) { idx = i; break; }
        path.unshift(idx);
        w = p;
    }
} catch (e) {}
var top = (W === W.top);
var r = ask({t: 'ctx', top: top, path: path, url: STR(location.href), name: STR(W.name)});
if (!r || !r.c) return;
CTX = r.c;
DP(W, KEY, {value: FREEZE({
    c: CTX,
    f: r.f,
    run: function (code) {
        try { EVAL(code); } catch (e) { SETT(function () { throw e; }, 0); }
    },
    install: install,
    html: function () {
        var el = document.documentElement;
        return el ? el.outerHTML : '';
    }
})});
install(r.i);

function editable(el) {
    var tag, ty, non = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset',
                        'submit'], k;
    if (!el || el.nodeType !== 1) return false;
    if (el.isContentEditable) return true;
    tag = STR(el.tagName).toLowerCase();
    if (tag === 'textarea') return !el.readOnly && !el.disabled;
    if (tag !== 'input') return false;
    ty = STR(el.type).toLowerCase();
    for (k = 0; k < non.length; k++) if (ty === non[k]) return false;
    return !el.readOnly && !el.disabled;
}
document.addEventListener('focusin', function (ev) {
    var el = ev.target;
    ask({t: 'focus', c: CTX, n: {tag: STR(el && el.tagName || ''), ed: editable(el)}});
}, true);
document.addEventListener('focusout', function (ev) {
    if (ev.relatedTarget) return;
    SETT(function () {
        var a = document.activeElement;
        if (!a || a === document.body || a === document.documentElement) ask({t: 'focus', c: CTX, n: null});
    }, 0);
}, true);

if (top) {
    W.addEventListener('load', function () {
        var list = [];
        function walk(win, at) {
            var n, j, child, c, cp, h;
            try { n = win.frames.length; } catch (e) { return; }
            for (j = 0; j < n; j++) {
                child = win.frames[j];
                c = 0;
                cp = [];
                for (var q = 0; q < at.length; q++) cp[q] = at[q];
                cp[cp.length] = j;
                try { h = child[KEY]; if (h) c = h.c; } catch (e) {}
                list[list.length] = {p: cp, c: c};
                walk(child, cp);
            }
        }
        walk(W, []);
        ask({t: 'tree', c: CTX, l: list});
    });
}
})();
)JS";

// The search is depth-first from the window where the script is evaluated, that window included.
// Reading the key of a cross-origin frame throws; the catch lets the search go on into its child
// frames, which may be reachable again. The context number must match as well as the key, so a
// document registered under another number is passed over. The result is null when no frame
// matches. The third placeholder is an expression that sees the handle as h: "h.html()" returns
// the markup of the frame found.
const char *const Reach = R"JS(
(function (KEY, c) {
    function find(w) {
        var h, i, n, r;
        try { h = w[KEY]; if (h && h.c === c) return h; } catch (e) {}
        try { n = w.frames.length; } catch (e) { return null; }
        for (i = 0; i < n; i++) {
            r = find(w.frames[i]);
            if (r) return r;
        }
        return null;
    }
    var h = find(window);
    if (!h) return null;
    return %3;
})(%1, %2);
)JS";

} // namespace

namespace PageScript {

QString literal(const QString &text)
{
    // A JSON document needs an array or object at its root, so the text is wrapped in an array and
    // the two brackets are cut off again. The quotes and escapes stay: a"b becomes ["a\"b"] and
    // then "a\"b", a complete JavaScript literal that the text cannot end early.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString source(const QString &marker, const QString &reachKey)
{
    // Both strings go into one arg call, which fills the placeholders in a single pass; with
    // chained calls, a "%2" inside the marker would be replaced as well. The literals bring their
    // own quotes, so the script has none around its placeholders.
    return QString::fromUtf8(Source).arg(literal(marker), literal(reachKey));
}

QString reachDocument(const QString &reachKey, qint64 contextId, const QString &call)
{
    // The number is inserted unquoted because the script compares it with ===, so a string would
    // never match. The call text goes in as code, not as a literal, and must be a single
    // expression since it follows "return".
    return QString::fromUtf8(Reach).arg(literal(reachKey), QString::number(contextId), call);
}

} // namespace PageScript
