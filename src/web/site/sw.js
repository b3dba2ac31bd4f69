// The site's offline copy. The build fills in this version's files (all
// named after their content) and its page's digest, so a new build is a new
// service worker, which the browser notices at the next visit.
//
// A version is kept whole or not at all: its files are stored together, and
// the page only when it is exactly this version's page. A visit's page comes
// from the version current when it starts, and the page then asks only for
// its own version's files. A new version is taken once it is completely
// stored; the one before stays until the next, for a page still loading
// from it.
'use strict';

const FILES = @files@;
const PAGE_SHA256 = '@page-sha256@';
const PREFIX = 'kazanami-';
const CACHE = PREFIX + PAGE_SHA256.slice(0, 16);
const RECORD = PREFIX + 'current';  // which version was current last
const PAGE = new URL('index.html', self.location).href;
const SCOPE = new URL('./', self.location).href;

async function sha256(buffer) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    try {
      // Named after their content, the files may come from the browser's
      // own cache; the page must come from the server itself, not even
      // revalidated (a server may call an older copy current).
      await cache.addAll(FILES);
      const page = await fetch(PAGE, {cache: 'reload'});
      if (!page.ok || await sha256(await page.clone().arrayBuffer()) !== PAGE_SHA256) {
        throw new Error('the site is being changed: its page is not this version\'s');
      }
      await cache.put(PAGE, page);
    } catch (e) {
      await caches.delete(CACHE);
      throw e;
    }
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const record = await caches.open(RECORD);
    const last = await record.match('version');
    const previous = last ? await last.text() : '';
    await record.put('version', new Response(CACHE));
    const keep = [CACHE, previous, RECORD];
    const names = await caches.keys();
    await Promise.all(names.filter((n) => n.startsWith(PREFIX) && !keep.includes(n)).map((n) => caches.delete(n)));
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  // The page, whatever its query (a replay's options), is this version's.
  const path = url.origin + url.pathname;
  const isPage = request.mode === 'navigate' && (path === SCOPE || path === PAGE);
  event.respondWith((async () => {
    const hit = isPage ? await (await caches.open(CACHE)).match(PAGE) : await caches.match(request);
    return hit || fetch(request);
  })());
});
