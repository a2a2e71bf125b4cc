-- wrk script: GETs of one path with HTTP Digest (MD5, qop auth), a fresh count for each
-- request; the nonce comes from the server's 401 challenges. Prints the counts at the end
-- (with the answers 404 and 503, and 503 without a Retry-After, counted apart when the
-- answers are read).
-- Settings from the environment: WRK_USER, WRK_REALM, WRK_PASSWORD, WRK_PATH. WRK_NONCES
-- (comma-separated, one for each wrk thread) signs from the first request, as a client
-- that kept a nonce does, and reads no answer (wrk would copy every body for the script);
-- a server without Digest given any nonces does the client the same work as one with it.
-- WRK_REQUESTS ends each thread after it has sent that many requests (wrk's duration then
-- only bounds the round), and microseconds= is then the slowest thread's time to its last.
local bit = require("bit")
local band, bor, bxor, bnot, lshift, rshift, rol, tobit =
  bit.band, bit.bor, bit.bxor, bit.bnot, bit.lshift, bit.rshift, bit.rol, bit.tobit

local K, S = {}, {}
for i = 0, 63 do K[i] = tobit(math.floor(math.abs(math.sin(i + 1)) * 2 ^ 32)) end
local shifts = { { 7, 12, 17, 22 }, { 5, 9, 14, 20 }, { 4, 11, 16, 23 }, { 6, 10, 15, 21 } }
for i = 0, 63 do S[i] = shifts[math.floor(i / 16) + 1][i % 4 + 1] end

local function md5(msg)
  local length = #msg
  local tail = {}
  for i = 0, 7 do tail[#tail + 1] = string.char(math.floor(length * 8 / 256 ^ i) % 256) end
  msg = msg .. "\128" .. string.rep("\0", (55 - length) % 64) .. table.concat(tail)
  local a0, b0, c0, d0 = tobit(0x67452301), tobit(0xefcdab89), tobit(0x98badcfe), tobit(0x10325476)
  for chunk = 1, #msg, 64 do
    local M = {}
    for i = 0, 15 do
      local b1, b2, b3, b4 = msg:byte(chunk + i * 4, chunk + i * 4 + 3)
      M[i] = bor(b1, lshift(b2, 8), lshift(b3, 16), lshift(b4, 24))
    end
    local A, B, C, D = a0, b0, c0, d0
    for i = 0, 63 do
      local F, g
      if i < 16 then F, g = bor(band(B, C), band(bnot(B), D)), i
      elseif i < 32 then F, g = bor(band(D, B), band(bnot(D), C)), (5 * i + 1) % 16
      elseif i < 48 then F, g = bxor(B, C, D), (3 * i + 5) % 16
      else F, g = bxor(C, bor(B, bnot(D))), (7 * i) % 16 end
      F = tobit(F + A + K[i] + M[g])
      A, D, C = D, C, B
      B = tobit(B + rol(F, S[i]))
    end
    a0, b0, c0, d0 = tobit(a0 + A), tobit(b0 + B), tobit(c0 + C), tobit(d0 + D)
  end
  local out = {}
  for _, word in ipairs({ a0, b0, c0, d0 }) do
    for i = 0, 3 do out[#out + 1] = string.format("%02x", band(rshift(word, 8 * i), 255)) end
  end
  return table.concat(out)
end

local user = os.getenv("WRK_USER") or "Pictogo"
local realm = os.getenv("WRK_REALM") or "Pictogo"
local password = os.getenv("WRK_PASSWORD") or ""
local path = os.getenv("WRK_PATH") or "/"
local ha1 = md5(user .. ":" .. realm .. ":" .. password)
local ha2 = md5("GET:" .. path)
local nonce, count = nil, 0
local given = os.getenv("WRK_NONCES")
local limit = tonumber(os.getenv("WRK_REQUESTS") or "")

local ffi = require("ffi")
ffi.cdef("typedef struct { long sec, nsec; } wrk_digest_time; int clock_gettime(int, wrk_digest_time*);")
local function microseconds()
  local t = ffi.new("wrk_digest_time")
  ffi.C.clock_gettime(1, t) -- CLOCK_MONOTONIC
  return tonumber(t.sec) * 1e6 + tonumber(t.nsec) / 1e3
end
started, finished, sent = 0, 0, 0 -- globals: done() reads them from each thread

local threads = 0
local everyThread = {}
function setup(thread)
  everyThread[#everyThread + 1] = thread
  if not given then return end
  local i = 0
  for n in given:gmatch("[^,]+") do
    if i == threads then thread:set("given_nonce", n) end
    i = i + 1
  end
  threads = threads + 1
end

function init(args)
  nonce = given_nonce
  started = microseconds()
  assert(md5("") == "d41d8cd98f00b204e9800998ecf8427e")
  assert(md5("abc") == "900150983cd24fb0d6963f7d28e17f72")
  assert(md5(string.rep("a", 1000)) == "cabe45dcc9ae5b66ba86600cca6b8ba8")
end

function request()
  sent = sent + 1
  if limit and sent >= limit and finished == 0 then
    finished = microseconds()
    wrk.thread:stop()
  end
  if not nonce then return wrk.format("GET", path) end
  count = count + 1
  local nc = string.format("%08x", count)
  local response = md5(ha1 .. ":" .. nonce .. ":" .. nc .. ":wrk:auth:" .. ha2)
  return wrk.format("GET", path, {
    Authorization = 'Digest username="' .. user .. '", realm="' .. realm .. '", nonce="' .. nonce ..
      '", uri="' .. path .. '", qop=auth, nc=' .. nc .. ', cnonce="wrk", response="' .. response .. '", algorithm=MD5'
  })
end

-- globals: done() reads them from each thread
notFound, unavailable, unpaced, stale = 0, 0, 0, 0
if not given then
  function response(status, headers, body)
    if status == 404 then notFound = notFound + 1 end
    if status == 503 then
      unavailable = unavailable + 1
      -- "Ask again" says when.
      if not headers["Retry-After"] then unpaced = unpaced + 1 end
    end
    if status == 401 then
      local challenge = headers["WWW-Authenticate"]
      if challenge then
        -- A count that arrives too far behind the nonce's newest is answered stale: the
        -- 50 connections signing with one nonce overtake one another.
        if challenge:find("stale=true", 1, true) then stale = stale + 1 end
        nonce = challenge:match('nonce="([0-9a-f]+)"')
        count = 0
      end
    end
  end
end

function done(summary, latency, requests)
  local e = summary.errors
  local missing, refused, unpacedAll, renewed = 0, 0, 0, 0
  local duration, allFinished = 0, limit ~= nil
  for _, thread in ipairs(everyThread) do
    local finished = thread:get("finished") or 0
    if finished == 0 then allFinished = false end
    duration = math.max(duration, finished - (thread:get("started") or 0))
    missing = missing + (thread:get("notFound") or 0)
    refused = refused + (thread:get("unavailable") or 0)
    unpacedAll = unpacedAll + (thread:get("unpaced") or 0)
    renewed = renewed + (thread:get("stale") or 0)
  end
  io.write(string.format("requests=%d connect=%d read=%d write=%d timeout=%d non2xx=%d microseconds=%d bytes=%d " ..
    "status404=%d status503=%d stale=%d unpaced503=%d\n", summary.requests, e.connect, e.read, e.write, e.timeout,
    e.status, allFinished and duration or summary.duration, summary.bytes, missing, refused, renewed, unpacedAll))
end
