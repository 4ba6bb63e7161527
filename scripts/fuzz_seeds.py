#!/usr/bin/env python3
"""Seeds a fuzz target's corpus with the texts written in the tests of its record family: every
raw string literal (JSON targets) or every string literal holding a TOML assignment (TOML); the
sample decoder's with small sound files made here, one of each header it reads by hand; the MCP
endpoint's with requests made here, valid and borderline, in the target's own form (fuzz/mcp_http.cpp)."""
import gzip
import hashlib
import json
import math
import pathlib
import re
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TESTS = {
    "document": ["libs/vesk_contract/tests/document_test.cpp", "libs/vesk_contract/tests/damaged_input_test.cpp",
                 "libs/vesk_format/tests"],
    "ops": ["libs/vesk_contract/tests/op_test.cpp", "libs/vesk_contract/tests/op_samples.hpp"],
    "commands": ["libs/vesk_contract/tests/command_test.cpp"],
    "gestures": ["libs/vesk_contract/tests/gesture_json_test.cpp", "libs/vesk_contract/tests/position_test.cpp"],
    "sequence_docs": ["libs/vesk_contract/tests/sequence_doc_test.cpp",
                      "libs/vesk_contract/tests/conversion_test.cpp"],
    "note_lanes": ["libs/vesk_contract/tests/note_lane_json_test.cpp"],
    "settings_toml": ["libs/vesk_contract/tests/launch_toml_test.cpp", "libs/dorvek_serial/tests/toml_test.cpp"],
}
RAW = re.compile(r'R"([^()\s]{0,16})\((.*?)\)\1"', re.S)
PLAIN = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def sources(target):
    for rel in TESTS[target]:
        path = ROOT / rel
        yield from (sorted(path.glob("*.cpp")) if path.is_dir() else [path])


def literals(target, text):
    if target != "settings_toml":
        return [m.group(2) for m in RAW.finditer(text)]
    out = [m.group(2) for m in RAW.finditer(text)]
    for m in PLAIN.finditer(text):
        s = m.group(1)
        if "=" in s:
            out.append(s.encode().decode("unicode_escape"))
    return out


# ---- Sound files for the sample decoder ----------------------------------------------------------


def tone(frames, channels, bits):
    """Interleaved integer samples: a sine per channel at half scale."""
    top = (1 << (bits - 1)) - 1
    return [int(top * 0.5 * math.sin(0.3 * i * (c + 1) + c)) for i in range(frames) for c in range(channels)]


def pcm(samples, bits, big_endian=False):
    if bits == 8:
        return bytes((v + 128) & 0xFF for v in samples)
    width = bits // 8
    return b"".join(v.to_bytes(width, "big" if big_endian else "little", signed=True) for v in samples)


def riff_chunk(cid, body, big_endian=False):
    pad = b"\0" if len(body) & 1 else b""
    return cid + struct.pack(">I" if big_endian else "<I", len(body)) + body + pad


def wav(rate, channels, bits, frames, tag=1, extra=b"", big_endian=False, data=None):
    e = ">" if big_endian else "<"
    fmt = struct.pack(e + "HHIIHH", tag, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    if data is None:
        data = (b"".join(struct.pack(e + "f", v / 32768) for v in tone(frames, channels, 16)) if tag == 3
                else pcm(tone(frames, channels, bits), bits, big_endian))
    body = b"WAVE" + extra + riff_chunk(b"fmt ", fmt, big_endian) + riff_chunk(b"data", data, big_endian)
    return (b"RIFX" if big_endian else b"RIFF") + struct.pack(e + "I", len(body)) + body


def rf64(rate, channels, frames):
    data = pcm(tone(frames, channels, 16), 16)
    fmt = riff_chunk(b"fmt ", struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16))
    ds64 = riff_chunk(b"ds64", struct.pack("<QQQI", 4 + 36 + len(fmt) + 8 + len(data), len(data), frames, 0))
    return b"RF64" + b"\xff" * 4 + b"WAVE" + ds64 + fmt + b"data" + b"\xff" * 4 + data


def extended(rate):
    """An 80-bit IEEE extended float, as AIFF states its rate."""
    exponent = rate.bit_length() - 1
    return struct.pack(">HQ", 16383 + exponent, rate << (63 - exponent))


def aiff(rate, channels, bits, frames, aifc=False):
    comm = struct.pack(">hIh", channels, frames, bits) + extended(rate)
    chunks = b""
    if aifc:
        comm += b"NONE" + b"\x0enot compressed\0"
        chunks += riff_chunk(b"FVER", struct.pack(">I", 0xA2805140), True)
    chunks += riff_chunk(b"COMM", comm, True)
    chunks += riff_chunk(b"SSND", struct.pack(">II", 0, 0) + pcm(tone(frames, channels, bits), bits, True), True)
    body = (b"AIFC" if aifc else b"AIFF") + chunks
    return b"FORM" + struct.pack(">I", len(body)) + body


class Bits:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, v, n):
        self.value = self.value << n | (v & ((1 << n) - 1))
        self.count += n

    def bytes(self):
        pad = -self.count % 8
        return (self.value << pad).to_bytes((self.count + pad) // 8, "big")


def crc(data, poly, width):
    top, mask, r = 1 << (width - 1), (1 << width) - 1, 0
    for byte in data:
        r ^= byte << (width - 8)
        for _ in range(8):
            r = ((r << 1) ^ poly if r & top else r << 1) & mask
    return r


def coded_number(n):
    """A frame or sample number as FLAC writes it: UTF-8's form, stretched to 36 bits."""
    if n < 0x80:
        return bytes([n])
    tail = []
    while True:
        tail.insert(0, 0x80 | n & 0x3F)
        n >>= 6
        room = 6 - len(tail)  # value bits left in the first byte
        if n < 1 << room:
            return bytes([(0xFF << (room + 1)) & 0xFF | n]) + bytes(tail)


def flac_frame(number, channels, bits, samples, kind, variable=False):
    """One frame, its rate and sample size from STREAMINFO, numbered by frame (fixed block size) or
    by its first sample (variable): each channel a constant, verbatim or order-2 fixed subframe
    (Rice-coded residual)."""
    block = len(samples) // channels
    head = bytes([0xFF, 0xF9 if variable else 0xF8, 0x70, (channels - 1) << 4]) + coded_number(number)
    head += (block - 1).to_bytes(2, "big")
    head += bytes([crc(head, 0x07, 8)])
    b = Bits()
    for c in range(channels):
        ch = samples[c::channels]
        if kind == "constant":
            b.put(0b00000000, 8)
            b.put(ch[0], bits)
        elif kind == "verbatim":
            b.put(0b00000010, 8)
            for v in ch:
                b.put(v, bits)
        else:
            b.put(0b00010100, 8)  # fixed, order 2
            for v in ch[:2]:
                b.put(v, bits)
            residual = [ch[i] - 2 * ch[i - 1] + ch[i - 2] for i in range(2, block)]
            zigzag = [r << 1 if r >= 0 else (-r << 1) - 1 for r in residual]
            k = min(14, max(zigzag).bit_length())
            b.put(0, 2)  # Rice, 4-bit parameters
            b.put(0, 4)  # one partition
            b.put(k, 4)
            for z in zigzag:
                b.put(0, z >> k)
                b.put(1, 1)
                b.put(z & ((1 << k) - 1), k)
    frame = head + b.bytes()
    return frame + crc(frame, 0x8005, 16).to_bytes(2, "big")


def flac(rate, channels, bits, block, kinds, total=None, id3=False, numbers=None, variable=False):
    """A FLAC file of frames of `block` samples; `numbers` (frame numbers, or first samples when
    `variable`) may leave gaps, repeat or start past 0, as damaged files do."""
    numbers = numbers or [i * block if variable else i for i in range(len(kinds))]
    frames = [flac_frame(n, channels, bits, tone(block, channels, bits) if kind != "constant"
                         else [(1 << (bits - 2)) * (c + 1) // 3 for _ in range(block) for c in range(channels)],
                         kind, variable)
              for n, kind in zip(numbers, kinds)]
    total = block * len(kinds) if total is None else total
    info = Bits()
    info.put(block, 16)
    info.put(block, 16)
    info.put(min(map(len, frames)), 24)
    info.put(max(map(len, frames)), 24)
    info.put(rate, 20)
    info.put(channels - 1, 3)
    info.put(bits - 1, 5)
    info.put(total, 36)
    streaminfo = info.bytes() + bytes(16)
    out = b"fLaC" + bytes([0x80]) + len(streaminfo).to_bytes(3, "big") + streaminfo + b"".join(frames)
    if id3:
        out = b"ID3\x04\x00\x00" + bytes([0, 0, 0, 16]) + bytes(16) + out
    return out


def sound_files():
    return [
        wav(44100, 1, 16, 64),
        wav(48000, 2, 8, 48),
        wav(22050, 1, 32, 40, tag=3),
        wav(96000, 2, 24, 32, extra=riff_chunk(b"LIST", b"INFOISFT\x03\0\0\0ab\0")),
        wav(44100, 2, 16, 32, big_endian=True),
        rf64(48000, 1, 48),
        aiff(44100, 2, 16, 40),
        aiff(8000, 1, 8, 64, aifc=True),
        flac(44100, 1, 16, 64, ["verbatim", "fixed", "constant"]),
        flac(48000, 2, 16, 48, ["fixed", "constant"], total=0),
        flac(32000, 2, 24, 32, ["verbatim", "fixed"], id3=True),
        flac(44100, 1, 16, 32, ["fixed"] * 3, numbers=[0, 3, 4]),  # frames passed over
        flac(22050, 2, 16, 32, ["verbatim", "constant", "fixed", "fixed"], numbers=[0, 2, 1, 2]),
        flac(8000, 1, 16, 48, ["fixed", "constant", "fixed"], numbers=[0, 48, 20000], variable=True),
        flac(96000, 2, 16, 40, ["fixed", "fixed"], numbers=[5, 6]),  # time begins past 0
        flac(11025, 1, 8, 4096, ["constant"] * 2, total=1 << 30),  # dense frames, a length claimed past them
        flac(1000, 1, 16, 48, ["fixed", "fixed"], numbers=[0, 599990], variable=True),  # past ten minutes
        # Long in few bytes: 1.3 s at 44.1 kHz, converted to 48 kHz within the target's budget a
        # block at a time, and nearly ten minutes at 2048 Hz, whose conversions are past it.
        flac(44100, 1, 8, 4096, ["constant"] * 14),
        flac(2048, 1, 8, 65535, ["constant"] * 18),
    ]


# ---- Requests for the MCP endpoint ---------------------------------------------------------------
# The first byte says how the rest is sent: 'B' as the body of a POST of the target's session, 'H'
# after the head of such a POST without its end; anything else is sent whole. "{PORT}" and
# "{SESSION}" stand for the server's port and the session's id, "{PAD}" for 1,024 bytes of header
# lines.


def message(method, ident=1, params=None):
    m = {"jsonrpc": "2.0", "method": method}
    if ident is not None:
        m["id"] = ident
    if params is not None:
        m["params"] = params
    return json.dumps(m, separators=(",", ":")).encode()


def framed(body, length_header=b"Content-Length: ", end=b"\r\n"):
    return length_header + str(len(body)).encode() + end + end + body


def chunked(body, pieces=3, trailer=b""):
    step = max(1, len(body) // pieces)
    out = b"".join(b"%x\r\n" % len(body[i:i + step]) + body[i:i + step] + b"\r\n" for i in range(0, len(body), step))
    return out + b"0\r\n" + trailer + b"\r\n"


def requests():
    init = message("initialize", 1, {"protocolVersion": "2025-06-18", "capabilities": {},
                                     "clientInfo": {"name": "seed", "version": "1"}})
    ping = message("ping", 2)
    tools = message("tools/list", 3)
    head = (b"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nAccept: application/json, text/event-stream\r\n"
            b"Content-Type: application/json\r\n")
    session = head + b"Mcp-Session-Id: {SESSION}\r\n"
    return [
        head + framed(init),
        session + framed(ping) + session + framed(tools),  # two on one connection
        b"B" + ping,
        b"B" + tools,
        b"B" + b"[" + ping + b"," + tools + b"," + message("notifications/cancelled", None, {"requestId": 9}) + b"]",
        b"B" + message("tools/call", 4, {"name": "get_graph", "arguments": {}}),
        b"B" + b"[" * 130 + b"]" * 130,
        b"B" + b"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"",
        b"H" + b"Transfer-Encoding: chunked\r\n\r\n" + chunked(ping),
        b"H" + b"Transfer-Encoding: chunked\r\n\r\n" + chunked(tools, 2, b"X-After: 1\r\n"),
        b"H" + b"Content-Encoding: gzip\r\n" + framed(gzip.compress(ping, mtime=0)),
        b"H" + b"Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(gzip.compress(tools, mtime=0)),
        b"H" + framed(ping, b"Content-Length : "),  # white space before the colon
        b"H" + framed(ping, end=b"\n"),  # bare LF
        b"H" + b"X-Note: one\r\n two\r\n" + framed(ping),  # a folded line
        b"H" + b"User-Agent: \xff\xfe\xc3(\r\n" + framed(ping),  # no UTF-8
        b"H" + b"Content-Length: 5\r\n" + framed(ping),
        b"H" + b"Content-Length: 4, 4\r\n\r\n" + ping,
        b"H" + b"Content-Length: %" + b"%".join(b"%02X" % c for c in str(len(ping)).encode()) + b"\r\n\r\n" + ping,
        b"H" + b"Transfer-Encoding: %63hunked\r\n\r\n" + chunked(ping),  # framing in escapes
        b"H" + b"Transfer-Encoding: gzip\r\n\r\n" + ping,  # not ending in chunked
        b"POST http://127.0.0.1:{PORT}/mcp HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nAccept: application/json\r\n"
        b"Content-Type: application/json\r\nMcp-Session-Id: {SESSION}\r\n" + framed(ping),  # absolute form
        b"FETCH /mcp HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n",
        b"DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nMcp-Session-Id: {SESSION}\r\n\r\n",
        b"GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n",
        b"OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n",
        ping,
        # Heads about their limit, a request behind each.
        b"H" + b"{PAD}" * 63 + framed(ping) + session + framed(tools),
        b"H" + b"{PAD}" * 64 + framed(ping) + session + framed(tools),
        # Host and Origin as written: escapes, empty values, a Host that is no host.
        b"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1%3A{PORT}\r\nAccept: application/json\r\n"
        b"Content-Type: application/json\r\nMcp-Session-Id: {SESSION}\r\n" + framed(ping),
        b"POST /mcp HTTP/1.1\r\nHost:\r\nHost: localhost:{PORT}\r\nMcp-Session-Id: {SESSION}\r\n" + framed(ping),
        b"POST /mcp HTTP/1.1\r\nHost: user@[::1]:{PORT}\r\nMcp-Session-Id: {SESSION}\r\n" + framed(ping),
        b"H" + b"Origin:\r\n" + framed(ping),
        b"H" + b"Origin: http://%6cocalhost:{PORT}\r\n" + framed(ping),
        # Connection as a list, over every line; HTTP/1.0 kept only where it asks.
        b"H" + b"Connection: keep-alive, Close\r\n" + framed(ping) + session + framed(tools),
        b"H" + b"Connection: TE\r\nConnection: close\r\nTE: trailers\r\n" + framed(ping) + session + framed(tools),
        b"POST /mcp HTTP/1.0\r\nHost: 127.0.0.1:{PORT}\r\nMcp-Session-Id: {SESSION}\r\n" + framed(ping) + session +
        framed(tools),
        b"POST /mcp HTTP/1.0\r\nHost: 127.0.0.1:{PORT}\r\nConnection: keep-alive\r\nMcp-Session-Id: {SESSION}\r\n" +
        framed(ping) + session + framed(tools),
        # An event stream over HTTP/1.0, which has no chunked coding.
        b"GET /mcp HTTP/1.0\r\nHost: 127.0.0.1:{PORT}\r\nAccept: text/event-stream\r\nMcp-Session-Id: {SESSION}\r\n\r\n",
    ]


def main():
    target, corpus = sys.argv[1], pathlib.Path(sys.argv[2])
    if target not in TESTS and target not in ("samples", "mcp_http"):
        sys.exit(f"fuzz_seeds: unknown target {target!r}; one of {', '.join(TESTS)}, samples, mcp_http")
    corpus.mkdir(parents=True, exist_ok=True)
    if target == "samples":
        seeds = sound_files()
    elif target == "mcp_http":
        seeds = requests()
    else:
        seeds = [lit.encode() for src in sources(target) for lit in literals(target, src.read_text())]
    for data in seeds:
        (corpus / ("seed-" + hashlib.sha1(data).hexdigest()[:16])).write_bytes(data)
    print(f"fuzz_seeds: {len(seeds)} seeds for {target}")


main()
