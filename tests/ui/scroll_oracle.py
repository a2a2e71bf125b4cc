# The GPU views' scroll physics, written from its formulas: reads events as JSON lines
# and prints each offset handed to the owner as "time offset".
#   start T OFFSET POS CONTENT VIEW MAXSPEED | move T POS | end T POS | frame T
import json, math, sys

s = {}
out = []

def force(o):
    if o > 0: return -o
    if s['content'] + o < s['view']:
        return s['view'] - (s['content'] + o) if s['content'] > s['view'] else -o
    return 0.0

def follow(pos):
    s['pos'] = min(max(pos, 0.0), max(s['view'], 0.0))
    raw = s['start_off'] + s['pos'] - s['start_pos']
    return raw + force(raw) * 0.5

def call(t, v): out.append((t, v))

for line in sys.stdin:
    e = json.loads(line)
    kind, t = e[0], e[1]
    if kind == 'start':
        s.update(start_off=e[2], cur=e[2], start_pos=e[3], pos=e[3], content=e[4], view=e[5], max=e[6],
                 last_drag=t, delta=0.0, running=False)
        s.setdefault('speed', 0.0)
    elif kind == 'move':
        o = follow(e[2])
        if abs(s['cur'] - o) > 2 or t - s['last_drag'] > 100:
            steps = int((t - s['last_drag']) * 0.03) or 1
            s['delta'] = min(max((o - s['cur']) / steps, -s['max']), s['max'])
        s['last_drag'] = t
        prev, s['cur'] = s['cur'], o
        if math.floor(o) != math.floor(prev): call(t, o)
    elif kind == 'end':
        o = follow(e[2])
        prev, s['cur'] = s['cur'], o
        if math.floor(o) != math.floor(prev): call(t, o)
        s['force'] = False; s['target'] = 0.0; s['speed'] = s['delta']
        if not s['running']:
            s['running'] = True; s['start_t'] = t; s['flowing'] = False
        s['last_t'] = t
    elif kind == 'frame' and s.get('running'):
        cur = s['cur']
        if not s['force'] and (cur > 0 or s['content'] + cur < s['view']):
            s['force'] = True
            s['target'] = 0.0 if (cur > 0 or s['content'] <= s['view']) else s['view'] - s['content']
        if s['force'] and not s['flowing']:
            el = t - s['start_t']
            v = (1 - 2 ** (-10 * el / 500)) * (s['target'] - cur) + cur
            if abs(v) - abs(s['target']) < 0.1: v = s['target']
            call(t, v)
            if v == s['target']: s['running'] = False
        else:
            s['flowing'] = True
            p = (t - s['last_t']) * 0.03
            if s['force']:
                s['speed'] *= 0.5 ** p
                if abs(s['speed']) < 1: s['start_t'] = t; s['flowing'] = False
            else:
                s['speed'] *= 0.95 ** p
                if abs(s['speed']) < 0.1: s['running'] = False
            s['cur'] = cur + s['speed'] * p
            call(t, s['cur'])
        s['last_t'] = t

for t, v in out: print(t, repr(v))
