'use strict';
// The console talks to the service through the same public API that POS pages use.

async function api(method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path, init);
  const text = await res.text();
  let data;
  try { data = JSON.parse(text); } catch (e) { data = { raw: text }; }
  if (res.status < 200 || res.status > 299) {
    throw new Error((data && data.error) || ('HTTP ' + res.status));
  }
  return data;
}

function log(message, level) {
  const li = document.createElement('li');
  li.className = level || 'ok';
  li.textContent = new Date().toLocaleTimeString() + '  ' + message;
  const list = document.getElementById('log');
  list.insertBefore(li, list.firstChild);
}

async function checkHealth() {
  const dot = document.getElementById('health');
  try {
    const h = await api('GET', '/api/health');
    document.getElementById('version').textContent = 'v' + h.version;
    document.getElementById('status').textContent = 'The service is running (version ' + h.version + ').';
    dot.classList.add('up');
  } catch (e) {
    dot.classList.add('down');
    document.getElementById('status').textContent = 'The service does not answer.';
    log('health check failed: ' + e.message, 'err');
  }
}

document.getElementById('clear-log').addEventListener('click', (ev) => {
  ev.preventDefault();
  document.getElementById('log').textContent = '';
});

checkHealth().then(() => log('ready — pointing at ' + location.origin));
