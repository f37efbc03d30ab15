/*
 * Supplies the page script with the caller's marker written into it. The script keeps the
 * browser's own functions, puts wrappers in their place and reports through prompt(): the marker
 * is the message, a JSON object the default text, and the return value the answer. A response
 * takes up to two steps: a "done" or "docres" report gives status and headers, and only an answer
 * with "body" set makes the script send the bytes under the "rid" it was given. It has to run
 * before the page's own scripts, since a function the page has already picked up is not wrapped.
 */
#include "trafficscript.h"

#include <QJsonDocument>
#include <QJsonArray>

namespace TrafficScript {

// The field "k" names the kind of a message, and TrafficWatcher::handlePrompt picks its handler by
// the same words, so a kind renamed on one side alone is no longer handled. The prompt is
// synchronous, and some orders depend on that: a "readback" is counted before its fetch starts, a
// "cookie" is noted before the cookie is stored, and an "open" arrives before the window is
// opened. An empty answer reaches the script as null, which it takes as "nothing more to do".
QString source(const QString &marker)
{
    // The raw string ends at the first closing parenthesis followed by JS and a quote, so the
    // script must not contain that. In it, b64 turns bytes to text in steps of 32768, because one
    // call cannot take any number of arguments; 100000 bytes make four parts, joined before
    // encoding so that no padding lands in the middle. A fetch response is cloned before it is
    // read, which leaves the page its own unread body. An XMLHttpRequest that ends with status 0
    // is reported as an error, and a document without a cache entry reports status 0.
    static const char *const kScript = R"JS(
(function () {
  'use strict';
  if (window.__melodropTrafficInstalled) return;
  Object.defineProperty(window, '__melodropTrafficInstalled', { value: true });
  var MARK = %MARKER%;
  var promptFn = window.prompt;
  var origFetch = window.fetch;
  var XO = XMLHttpRequest.prototype;
  var origOpen = XO.open, origSend = XO.send;
  var origWindowOpen = window.open;
  var stringify = JSON.stringify, parse = JSON.parse;
  var xhrInfo = new WeakMap();

  function ask(obj) {
    try {
      var a = promptFn.call(window, MARK, stringify(obj));
      return a ? parse(a) : null;
    } catch (e) { return null; }
  }
  function b64(buffer) {
    var bytes = new Uint8Array(buffer), parts = [], step = 0x8000;
    for (var i = 0; i < bytes.length; i += step)
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + step)));
    return btoa(parts.join(''));
  }
  function utf8(text) { return new TextEncoder().encode(String(text)).buffer; }
  function abs(url) { try { return new URL(String(url), document.baseURI).href; } catch (e) { return String(url); } }
  function sameOrigin(url) { try { return new URL(url).origin === location.origin; } catch (e) { return false; } }
  function sendBody(rid, buffer, exact) { ask({ k: 'body', rid: rid, b64: b64(buffer), exact: exact }); }
  function fail(rid) { ask({ k: 'body', rid: rid, failed: true }); }
  function readBack(url) {
    ask({ k: 'readback', url: url });
    return origFetch.call(window, url, { cache: 'only-if-cached', mode: 'same-origin', credentials: 'same-origin' });
  }
  function headerPairs(raw) {
    var out = [];
    String(raw || '').trim().split(/[\r\n]+/).forEach(function (line) {
      var i = line.indexOf(':');
      if (i > 0) out.push([line.slice(0, i).trim(), line.slice(i + 1).trim()]);
    });
    return out;
  }

  // fetch
  if (origFetch) {
    window.fetch = function (input, init) {
      var url, method = 'GET';
      if (input && typeof input === 'object' && 'url' in input) { url = input.url; method = input.method || 'GET'; }
      else url = abs(input);
      if (init && init.method) method = String(init.method);
      method = method.toUpperCase();
      var p = origFetch.apply(this, arguments);
      p.then(function (resp) {
        var hs = [];
        resp.headers.forEach(function (v, k) { hs.push([k, v]); });
        var a = ask({ k: 'done', via: 'fetch', url: url, method: method, status: resp.status,
                      statusText: resp.statusText, headers: hs });
        if (a && a.body) {
          try {
            resp.clone().arrayBuffer().then(function (b) { sendBody(a.rid, b, true); },
                                            function () { fail(a.rid); });
          } catch (e) { fail(a.rid); }
        }
      }, function (err) {
        ask({ k: 'done', via: 'fetch', url: url, method: method, error: (err && err.name) || 'Error' });
      });
      return p;
    };
  }

  // XMLHttpRequest
  XO.open = function (method, url) {
    xhrInfo.set(this, { method: String(method).toUpperCase(), url: abs(url) });
    return origOpen.apply(this, arguments);
  };
  XO.send = function () {
    var x = this, info = xhrInfo.get(x);
    if (info) {
      x.addEventListener('loadend', function () {
        if (!x.status) {
          ask({ k: 'done', via: 'xhr', url: info.url, method: info.method, error: 'failed' });
          return;
        }
        var a = ask({ k: 'done', via: 'xhr', url: info.url, method: info.method, status: x.status,
                      statusText: x.statusText, headers: headerPairs(x.getAllResponseHeaders()) });
        if (!a || !a.body) return;
        var type = x.responseType;
        try {
          if (type === 'arraybuffer') { sendBody(a.rid, x.response || new ArrayBuffer(0), true); return; }
          if (type === 'blob') {
            x.response.arrayBuffer().then(function (b) { sendBody(a.rid, b, true); }, function () { fail(a.rid); });
            return;
          }
          var text = type === 'json' ? stringify(x.response)
                   : type === 'document' ? (x.response ? new XMLSerializer().serializeToString(x.response) : '')
                   : x.responseText;
          if (info.method === 'GET' && sameOrigin(info.url) && (type === '' || type === 'text')) {
            readBack(info.url).then(function (r) { return r.arrayBuffer(); })
              .then(function (b) { sendBody(a.rid, b, true); },
                    function () { sendBody(a.rid, utf8(text), false); });
          } else {
            sendBody(a.rid, utf8(text), false);
          }
        } catch (e) { fail(a.rid); }
      });
    }
    return origSend.apply(this, arguments);
  };

  // cookies written by script are announced before they reach the store,
  // so that they are not taken for a response's Set-Cookie
  (function () {
    var desc = Object.getOwnPropertyDescriptor(Document.prototype, 'cookie');
    if (desc && desc.set && desc.get && desc.configurable) {
      Object.defineProperty(Document.prototype, 'cookie', {
        configurable: true, enumerable: desc.enumerable,
        get: function () { return desc.get.call(this); },
        set: function (v) { ask({ k: 'cookie', v: String(v), url: location.href }); desc.set.call(this, v); }
      });
    }
    var CS = window.CookieStore;
    if (CS && CS.prototype && CS.prototype.set) {
      var origSet = CS.prototype.set;
      CS.prototype.set = function (a, b) {
        var pair = (a && typeof a === 'object') ? String(a.name) + '=' + String(a.value) : String(a) + '=' + String(b);
        ask({ k: 'cookie', v: pair, url: location.href });
        return origSet.apply(this, arguments);
      };
    }
  })();

  // window.open
  if (origWindowOpen) {
    window.open = function (url, name) {
      var active = navigator.userActivation ? navigator.userActivation.isActive : false;
      ask({ k: 'open', name: name ? String(name) : '', gesture: active });
      return origWindowOpen.apply(this, arguments);
    };
  }

  // the document itself
  if (location.protocol === 'http:' || location.protocol === 'https:') {
    var here = location.href;
    var d = ask({ k: 'doc', url: here, top: window === window.top });
    if (d) {
      var serialized = function () {
        var el = document.documentElement;
        if (!el) return '';
        var ct = document.contentType || '';
        if (ct.indexOf('html') < 0 && ct.indexOf('xml') < 0 && document.body)
          return document.body.innerText;
        var dt = document.doctype ? '<!DOCTYPE ' + document.doctype.name + '>\n' : '';
        return dt + el.outerHTML;
      };
      var withoutCache = function () {
        var a = ask({ k: 'docres', rid: d.rid, url: here, status: 0 });
        if (a && a.body) {
          var send = function () { sendBody(a.rid, utf8(serialized()), false); };
          if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', send);
          else send();
        }
      };
      if (d.read) {
        readBack(here).then(function (resp) {
          var hs = [];
          resp.headers.forEach(function (v, k) { hs.push([k, v]); });
          var a = ask({ k: 'docres', rid: d.rid, url: here, status: resp.status,
                        statusText: resp.statusText, headers: hs });
          if (a && a.body)
            resp.arrayBuffer().then(function (b) { sendBody(a.rid, b, true); }, function () { fail(a.rid); });
        }, withoutCache);
      } else {
        withoutCache();
      }
    }
  }

  // other resources
  try {
    new PerformanceObserver(function (list) {
      var urls = [];
      list.getEntries().forEach(function (e) {
        if (e.initiatorType !== 'xmlhttprequest' && e.initiatorType !== 'fetch') urls.push(e.name);
      });
      if (urls.length) ask({ k: 'res', urls: urls });
    }).observe({ type: 'resource', buffered: true });
  } catch (e) {}
})();
)JS";
    // A fresh copy for each call, so the template keeps its placeholder and can be filled with
    // another marker.
    QString script = QString::fromUtf8(kScript);
    // The marker goes through JSON to become a quoted and escaped literal: a control character
    // such as the one at the start of TrafficWatcher::marker() turns into an escape that the
    // script reads back as the same character. The array is there because a JSON document needs an
    // array or object at the top. For the marker ab the text is ["ab"], 6 characters, and taking 4
    // from position 1 leaves "ab" with its quotes.
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{marker}).toJson(QJsonDocument::Compact));
    // The inserted text brings its own quotes, so the placeholder stands bare in the script.
    script.replace(QLatin1String("%MARKER%"), quoted.mid(1, quoted.size() - 2));
    return script;
}

} // namespace TrafficScript
