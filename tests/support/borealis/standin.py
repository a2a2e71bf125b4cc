#!/usr/bin/env python3
"""A loopback TLS stand-in of the cloud storage service, written from its reply tables.

standin.py DIR CERT KEY CLIENT_ID: serves https://localhost:PORT/api/<call>.brl and writes
PORT into DIR/port. Replies are "brl:"-prefixed result envelopes. The account
"ann@example.test" / "pass word&1" gets tickets; every call but get_ticket,
create_account, generate_captcha and uuid_gen needs the ticket headers. Every reply's
`response` echoes the call's fields (`field` elements, in order), so a test sees what was
sent; in the domain "fs" buckets and files are kept in memory.

Bucket ids steer hostile answers: "d/stall" answers nothing; "d/held" sends 20 bytes of its
reply once DIR/start exists and the rest once DIR/release exists; "fs/hostile" lists
files outside its bucket; "d/notxml" answers text that is no XML;
"d/error" answers an error envelope whose description holds < and &.

Captchas: generate_captcha hands out "cap-N" whose image (GET /captcha/cap-N.png, a small
PNG) shows the text "k7q"; create_account with such an id wants that text and then keeps
the account. DIR/captcha_fail makes generate_captcha answer an error, DIR/captcha_broken
makes it name an image that is not there, DIR/captcha_local a PNG file of this machine.

The photo service's data set: ann's home domain is "home-ann" (get_account), with the
buckets orvane-kx-assets, orvane-kx-galleries, orvane-kx-originalAssets and trash; the
domain "orvane-kx" has the indexes profiles-alphabetical (250 public profiles) and
galleries-alphabetical_owner; DIR/kx_total replaces the profile count.
Each request is logged in DIR/log as: call, scheme, ticket header, fields.
"""
import email, email.policy, html, os, ssl, struct, sys, threading, time, urllib.parse, uuid, zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

D, CERT, KEY, CLIENT_ID = sys.argv[1:5]
ACCOUNTS = {'ann@example.test': 'pass word&1'}
TICKETS = {}
FILES = {}
BUCKETS = set()
LOCK = threading.Lock()
OPEN = {'get_ticket.brl', 'create_account.brl', 'generate_captcha.brl', 'uuid_gen.brl'}


def esc(s):
    return html.escape(s, quote=True)


def envelope(status, inner='', attrs=''):
    return ('<?xml version="1.0"?><brl:result xmlns:brl="urn:borealis" status="%s"%s>%s</brl:result>'
            % (status, attrs, inner.replace('<', '<brl:').replace('<brl:/', '</brl:')))


def kx_file(path, **meta):
    bucket = path.rsplit('/', 1)[0]
    inner = ''.join('<%s>%s</%s>' % (k, esc(v), k) for k, v in meta.items())
    return ('<file><path>%s</path><storage_bucket>%s</storage_bucket>%s<contents_created>60</contents_created>'
            '<contents_modified>120</contents_modified><metadata_created>90</metadata_created>'
            '<metadata_modified>100</metadata_modified><contents_size>7</contents_size></file>'
            % (esc(path), esc(bucket), inner))


KX_LISTS = {
    'home-ann/orvane-kx-galleries': [kx_file('home-ann/orvane-kx-galleries/a1', meta_title='Summer'),
                                   kx_file('home-ann/orvane-kx-galleries/a2', meta_title='$$ggggLastUpload$$')],
    # The last two are outside the bucket or not one plain name.
    'home-ann/orvane-kx-assets': [kx_file('home-ann/orvane-kx-assets/img1', meta_name='Beach'),
                                kx_file('home-ann/orvane-kx-assets/img2'),
                                kx_file('home-bob/orvane-kx-assets/img9', meta_name='Stolen'),
                                kx_file('home-ann/orvane-kx-assets/../../x', meta_name='Climb')],
}
KX_CONTENTS = {'home-ann/orvane-kx-galleries/a1': b'ids img1 img2\r\n lost', 'home-ann/orvane-kx-galleries/a2': b'ids',
               'home-ann/orvane-kx-assets/img1': b'beach!!'}
# Every profile's album b1 holds p1 p2 p3 (p2 without metadata); b2 holds p1 fail p3.
KX_ALBUMS = {'b1': b'ids p1 p2 p3', 'b2': b'ids p1 fail p3'}
KX_META = {'p1': 'Dawn', 'p3': 'Dusk'}


def kx_reply(call, named):
    """The photo service's data set, or None for other calls."""
    if call == 'get_account.brl' and named.get('email') == 'ann@example.test':
        return envelope('ok', '<response><account><home_domain>home-ann</home_domain></account></response>')
    if call == 'list_domain_buckets.brl' and named.get('domain') == 'home-ann':
        return envelope('ok', '<response>%s</response>' % ''.join(
            '<bucket><bucket_id>home-ann/%s</bucket_id><of_domain>home-ann</of_domain><metadata_created>30'
            '</metadata_created><metadata_modified>40</metadata_modified></bucket>' % b
            for b in ('orvane-kx-assets', 'orvane-kx-galleries', 'orvane-kx-originalAssets', 'trash')))
    if call == 'list_bucket_files.brl' and named.get('bucket_id') in KX_LISTS:
        return envelope('ok', '<response>%s</response>' % ''.join(KX_LISTS[named['bucket_id']]))
    path = named.get('path', '')
    if call == 'get_file_metadata.brl' and path.startswith('home-p') and '/orvane-kx-assets/' in path:
        name = path.rsplit('/', 1)[-1]
        if name == 'fail':
            return error(1003, 'no such file')
        if name not in KX_META:
            return envelope('ok', '<response/>')
        return envelope('ok', '<response><resource><meta_name>%s</meta_name><metadata_created>90</metadata_created>'
                              '<metadata_modified>100</metadata_modified><contents_size>7</contents_size>'
                              '</resource></response>' % KX_META[name])
    if call == 'search_files.brl' and named.get('index_id') == 'orvane-kx/profiles-alphabetical':
        if named.get('page_size') == '1':
            # DIR/kx_total replaces the count: "none" leaves the attribute out.
            total = '250'
            if os.path.exists(os.path.join(D, 'kx_total')):
                total = open(os.path.join(D, 'kx_total')).read()
            return envelope('ok', '<response/>', '' if total == 'none' else ' total_count="%s"' % esc(total))
        page = int(named.get('page_number', '0'))
        return envelope('ok', '<response>%s</response>' % ''.join(
            kx_file('home-p%03d/orvane-kx-galleries/profile' % i, meta_kx_personal_domain='person%03d' % i)
            for i in range(page * 100, min(250, page * 100 + 100))))
    if call == 'search_files.brl' and named.get('index_id') == 'orvane-kx/galleries-alphabetical_owner':
        return envelope('ok', '<response>%s%s</response>' % (
            kx_file('home-%s/orvane-kx-galleries/b1' % named.get('owner'), meta_title='Trip'),
            kx_file('home-%s/orvane-kx-galleries/b2' % named.get('owner'), meta_title='Broken')))
    return None



def png(width, height):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\x00' + bytes([40, 90, 160, 255]) * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


CAPTCHAS = {}


def error(code, text):
    return envelope('error', '<code>%s</code><description>%s</description>' % (code, esc(text)))


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    # The head and the body are two writes: without this the body waited out the client's
    # delayed acknowledgement (some 40 ms an answer).
    disable_nagle_algorithm = True

    def log_message(self, *a):
        pass

    def fields(self):
        if self.command == 'GET':
            return urllib.parse.parse_qsl(urllib.parse.urlparse(self.path).query, keep_blank_values=True)
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length)
        kind = self.headers.get('Content-Type', '')
        if kind.startswith('multipart/form-data'):
            message = email.message_from_bytes(b'Content-Type: ' + kind.encode() + b'\r\n\r\n' + body,
                                               policy=email.policy.HTTP)
            out = []
            for part in message.iter_parts():
                name = part.get_param('name', header='content-disposition')
                data = part.get_payload(decode=True)
                out.append((name, data if name == 'Filedata' else data.decode('utf-8')))
            return out
        return urllib.parse.parse_qsl(body.decode('utf-8'), keep_blank_values=True)

    def send_text(self, text, status=200):
        data = text.encode('utf-8')
        self.send_response(status)
        self.send_header('Content-Type', 'text/xml; charset=utf-8')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.startswith('/captcha/'):
            name = self.path[len('/captcha/'):].rsplit('.', 1)[0]
            if name not in CAPTCHAS:
                return self.send_text('no such image', 404)
            data = png(16, 8)
            self.send_response(200)
            self.send_header('Content-Type', 'image/png')
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        self.do_POST()

    def do_POST(self):
        call = urllib.parse.urlparse(self.path).path.rsplit('/', 1)[-1]
        fields = self.fields()
        named = dict((k, v) for k, v in fields)
        ticket = self.headers.get('x_borealis_auth_ticket', '')
        with LOCK, open(os.path.join(D, 'log'), 'a', encoding='utf-8') as log:
            shown = ['%s=%s' % (k, ('<%d bytes>' % len(v)) if isinstance(v, bytes) else v) for k, v in fields]
            log.write('%s %s %s\n' % (call, 'ticket' if ticket else '-', ' '.join(shown)))
        if self.headers.get('X-Borealis-Client-Id') != CLIENT_ID:
            return self.send_text(error(1001, 'unknown client'))
        if call == 'get_ticket.brl':
            if ACCOUNTS.get(named.get('email')) != named.get('password'):
                return self.send_text(error(1002, 'wrong login or password'))
            t, n = uuid.uuid4().hex, uuid.uuid4().hex
            TICKETS[t] = (n, named['email'])
            return self.send_text(envelope('ok', '<response><ticket>%s</ticket><ticket_nonce>%s</ticket_nonce>'
                                                 '<start_count>3</start_count><account_id>acct-%s</account_id>'
                                                 '</response>' % (t, n, esc(named['email']))))
        if call == 'get_file_contents.brl':
            if ticket not in TICKETS:
                return self.send_text(error(1003, 'ticket not valid'))
            path = named.get('path', '')
            if path in KX_CONTENTS:
                FILES[path] = KX_CONTENTS[path]
            elif path.startswith('home-p') and path.rsplit('/', 1)[-1] in KX_ALBUMS:
                FILES[path] = KX_ALBUMS[path.rsplit('/', 1)[-1]]
            if path.endswith('/broken'):
                return self.send_text('<html>server trouble</html>', 500)
            if path not in FILES:
                return self.send_text(error(1003, 'no such file'), 404)
            data = FILES[path]
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        if call not in OPEN:
            if ticket not in TICKETS or TICKETS[ticket][0] != self.headers.get('x_borealis_auth_ticket_nonce'):
                return self.send_text(error(1003, 'ticket not valid'))
        if call == 'generate_captcha.brl':
            if os.path.exists(os.path.join(D, 'captcha_fail')):
                return self.send_text(error(1020, 'no captcha now'))
            with LOCK:
                captcha = 'cap-%d' % (len(CAPTCHAS) + 1)
                CAPTCHAS[captcha] = 'k7q'
            shown = 'missing' if os.path.exists(os.path.join(D, 'captcha_broken')) else captcha
            uri = 'https://localhost:%d/captcha/%s.png' % (self.server.server_address[1], shown)
            if os.path.exists(os.path.join(D, 'captcha_local')):
                with open(os.path.join(D, 'local.png'), 'wb') as f:
                    f.write(png(16, 8))
                uri = 'file://' + os.path.join(D, 'local.png')
            return self.send_text(envelope('ok', '<response><captcha><captcha_id>%s</captcha_id><uri>%s</uri>'
                                                 '</captcha></response>' % (captcha, esc(uri))))
        if call == 'create_account.brl' and named.get('captcha_id', '').startswith('cap-'):
            if CAPTCHAS.get(named['captcha_id']) != named.get('captcha_phrase'):
                return self.send_text(error(1010, 'the text does not match the image'))
            ACCOUNTS[named['email']] = named.get('password')
        if call == 'delete_account.brl' and ticket in TICKETS and TICKETS[ticket][1] == named.get('email'):
            ACCOUNTS.pop(named['email'], None)
        kx = kx_reply(call, named)
        if kx is not None:
            return self.send_text(kx)
        bucket = named.get('bucket_id', '')
        if bucket == 'd/stall':
            time.sleep(30)
            return
        if bucket == 'd/notxml':
            return self.send_text('this is <not xml')
        if bucket == 'd/error':
            return self.send_text(error(7, 'a < b & c'))
        echo = ''.join('<field name="%s">%s</field>' % (esc(k), esc('<%d bytes>' % len(v) if isinstance(v, bytes) else v))
                       for k, v in fields)
        extra = ''
        path = named.get('path', '')
        # Domain "fs" keeps state; the others only echo.
        stateful = 'fs' in (bucket.split('/')[0], path.split('/')[0], named.get('domain'), named.get('src', '').split('/')[0])
        if not stateful:
            pass
        elif call == 'create_file.brl' or (call == 'update_file.brl' and 'Filedata' in named):
            FILES[path] = named.get('Filedata', b'')
        elif call == 'create_bucket.brl':
            BUCKETS.add(bucket)
        elif call == 'delete_bucket.brl':
            BUCKETS.discard(bucket)
        elif call in ('delete_file.brl', 'get_file_metadata.brl') and path not in FILES and not path.endswith('/broken'):
            return self.send_text(error(1003, 'no such file'))
        elif call == 'delete_file.brl':
            del FILES[path]
        elif call in ('move_resource.brl', 'copy_resource.brl'):
            if named['src'] not in FILES:
                return self.send_text(error(1003, 'no such file'))
            FILES[named['dest']] = FILES[named['src']]
            if call == 'move_resource.brl':
                del FILES[named['src']]
        if call == 'list_bucket_files.brl':
            listed = [(p, b) for p, b in sorted(FILES.items()) if p.startswith(bucket + '/')]
            if bucket == 'fs/hostile':
                listed += [('other/bucket/x', b''), ('fs/hostile/../../etc', b''), ('fs/hostilex', b''), ('fs/hostile/ok', b'')]
            extra = ''.join('<file><path>%s</path><storage_bucket>%s</storage_bucket><contents_created>60'
                            '</contents_created><contents_modified>120</contents_modified><contents_size>%d'
                            '</contents_size></file>' % (esc(p), esc(bucket), len(b)) for p, b in listed)
        elif call == 'list_domain_buckets.brl':
            extra = ''.join('<bucket><bucket_id>%s</bucket_id><of_domain>%s</of_domain><metadata_created>30'
                            '</metadata_created></bucket>' % (esc(b), esc(named['domain']))
                            for b in sorted(BUCKETS) if b.startswith(named['domain'] + '/'))
        elif call == 'get_file_metadata.brl' and stateful:
            extra = '<resource><contents_created>60</contents_created><contents_modified>120</contents_modified></resource>'
        status = 'created' if call.startswith('create_') else 'ok'
        reply = envelope(status, '<response><call>%s</call>%s%s</response>' % (call, echo, extra))
        if bucket == 'd/held':
            data = reply.encode('utf-8')
            self.send_response(200)
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            while not os.path.exists(os.path.join(D, 'start')):
                time.sleep(0.01)
            self.wfile.write(data[:20])
            self.wfile.flush()
            while not os.path.exists(os.path.join(D, 'release')):
                time.sleep(0.01)
            self.wfile.write(data[20:])
            return
        self.send_text(reply)


server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(D, 'port.tmp'), 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(D, 'port.tmp'), os.path.join(D, 'port'))
server.serve_forever()
