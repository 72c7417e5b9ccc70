#!/usr/bin/env python3
"""Edits a saved game as a player could before handing it on: a value or a function's code in its script
state, with the blob's length, the code's length and the checksum of the mark put right, so that only what
was edited is wrong.

    savefile.py <save> forprep-to-jmp <global>       the first numeric for of the function <global> no longer
                                                      checks its values: its FORPREP becomes a JMP
    savefile.py <save> call-a-to-zero <global>       the first call of the function <global> whose function
                                                      lies above register 0 calls register 0 instead: the
                                                      callee's frame lies over the caller's registers from 1
    savefile.py <save> close-to-jmp <global>         the CLOSE that ends the body of the first generic for of
                                                      the function <global> becomes a jump to the next
                                                      instruction: its upvalues stay open
    savefile.py <save> empty-upvalue-name <global>   the function <global>'s first upvalue name is empty
    savefile.py <save> fewer-upvalue-names <global>  the first function nested in <global> with upvalues loses
                                                      its last upvalue name
    savefile.py <save> empty-local-name <global>     the function <global>'s first local name is empty
    savefile.py <save> nil-value <global>            the table <global>: the value of its pair whose key is a
                                                      userdata becomes nil
    savefile.py <save> grow-source <global> <bytes>  the text that the functions of the table <global> were
                                                      made from grows by a comment of <bytes> bytes
    savefile.py <save> collide-keys <global>         the number keys of the table <global> become numbers that
                                                      Lua's hash spreads while the table is small and puts in
                                                      one bucket once it has grown to hold them all
    savefile.py <save> moved-keys <global> <chain>   the first <chain> number keys of the table <global> become
                                                      numbers of one chain at its final size, and each key
                                                      after them one that lands where the chain's last key but
                                                      one lies, which Lua moves along that chain
    savefile.py <save> one-hash-strings <global>     the strings of the table <global>, keys or values, all of
                                                      one length, become strings of one Lua hash that agree
                                                      but for four bytes near their end
    savefile.py <save> spliced-keys <global> <per-layer> [all-true]
                                                      each table in the table <global> (as many number keys,
                                                      all true, as spliced_keys makes) gets those keys, some
                                                      of value nil, or all true with all-true
"""
import struct
import sys
import zlib

MARK_TAG = b'VMSAVE\x00\x01'
OP_JMP, OP_CALL, OP_FORPREP, OP_TFORLOOP, OP_CLOSE = 22, 28, 32, 33, 35
SBX_BIAS = (1 << 17) - 1


def u32(data, at):
    return struct.unpack_from('<I', data, at)[0]


class Blob:
    """The values of a script state blob, each with where it lies (tags as the engine writes them)."""

    def __init__(self, data):
        self.data = data
        self.at = 8
        self.refs = []
        assert data[:4] == b'VLST', 'not a script state'
        self.root = self.value()
        assert self.at == len(data), 'bytes after the root'

    def take(self, n):
        self.at += n
        return self.data[self.at - n:self.at]

    def register(self, value):
        self.refs.append(value)
        return value

    def code(self):
        source = self.value()
        start = self.at
        length = u32(self.data, start)
        self.at += 4 + length
        return {'source': source, 'at': start, 'length': length}

    def value(self):
        start = self.at
        tag = self.take(1)[0]
        node = {'tag': tag, 'start': start}
        if tag == 3:
            self.take(8)
        elif tag in (4, 6):
            node['text'] = self.take(u32(self.take(4), 0))
            self.register(node)
        elif tag == 5:
            node['target'] = self.refs[u32(self.take(4), 0)]
        elif tag == 7:
            self.register(node)
            node['meta'] = self.value()
            node['pairs'] = []
            while self.data[self.at] != 0:
                key = self.value()
                node['pairs'].append((key, self.value()))
            self.at += 1
        elif tag == 8:
            node['code'] = self.code()
            self.register(node)
            node['upvalues'] = [self.value() for _ in range(self.take(1)[0])]
            node['env'] = self.value()
        elif tag == 9:
            self.register(node)
            if self.take(1)[0] == 1:
                node['function'] = self.value()
        elif tag == 10:
            count, cells, _ = struct.unpack('<III', self.take(12))
            codes = []
            for _ in range(count):
                codes.append(self.code())
                self.take(4 * self.take(1)[0])
            for code in codes:
                self.register({'tag': 8, 'code': code})
            for _ in range(cells + count):
                self.value()
        elif tag == 11:
            self.register(node)
            node['function'] = self.value()
        elif tag == 12:
            self.take(u32(self.take(4), 0))
            self.register(node)
            node['meta'] = self.value()
        node['end'] = self.at
        return node

    def global_value(self, name):
        for key, value in self.root['pairs']:
            if key.get('target', key).get('text') == name.encode():
                return value.get('target', value)
        raise SystemExit('no global ' + name)


class Chunk:
    """A Lua 5.1 chunk of this build (4-byte int, 8-byte size_t): its functions, with where their parts lie."""

    def __init__(self, data):
        self.data = data
        self.at = 12
        self.functions = []
        self.function()

    def take(self, n):
        self.at += n
        return self.data[self.at - n:self.at]

    def int(self):
        return struct.unpack('<i', self.take(4))[0]

    def string(self):
        start = self.at
        length = struct.unpack('<Q', self.take(8))[0]
        self.take(length)
        return (start, self.at)

    def function(self):
        f = {}
        self.functions.append(f)
        self.string()
        self.take(8)
        f['upvalue_count'] = self.take(4)[0]
        f['code_at'] = self.at + 4
        f['code'] = self.int()
        self.take(4 * f['code'])
        for _ in range(self.int()):
            kind = self.take(1)[0]
            if kind == 1:
                self.take(1)
            elif kind == 3:
                self.take(8)
            elif kind == 4:
                self.string()
        for _ in range(self.int()):
            self.function()
        self.take(4 * self.int())
        f['locals'] = []
        for _ in range(self.int()):
            f['locals'].append(self.string())
            self.take(8)
        f['names_at'] = self.at
        f['names'] = [self.string() for _ in range(self.int())]


def instructions(code, f):
    """Where each instruction of the function f lies, with the instruction."""
    for i in range(f['code']):
        at = f['code_at'] + 4 * i
        yield at, struct.unpack_from('<I', code, at)[0]


def set_word(code, at, word):
    return code[:at] + struct.pack('<I', word) + code[at + 4:]


def forprep_to_jmp(code):
    for f in Chunk(code).functions:
        for at, word in instructions(code, f):
            if word & 0x3F == OP_FORPREP:
                return set_word(code, at, (word & ~0x3F) | OP_JMP)
    raise SystemExit('no numeric for')


def call_a_to_zero(code):
    for at, word in instructions(code, Chunk(code).functions[0]):
        if word & 0x3F == OP_CALL and (word >> 6) & 0xFF:
            return set_word(code, at, word & ~(0xFF << 6))
    raise SystemExit('no call above register 0')


def close_to_jmp(code):
    before = None
    for at, word in instructions(code, Chunk(code).functions[0]):
        if word & 0x3F == OP_TFORLOOP:
            if before is None or before[1] & 0x3F != OP_CLOSE:
                raise SystemExit('the body of the first generic for ends in no CLOSE')
            return set_word(code, before[0], OP_JMP | SBX_BIAS << 14)
        before = (at, word)
    raise SystemExit('no generic for')


def empty_string(code, span):
    start, end = span
    return code[:start] + struct.pack('<Q', 0) + code[end:]


def empty_upvalue_name(code):
    f = next(f for f in Chunk(code).functions if f['names'])
    return empty_string(code, f['names'][0])


def empty_local_name(code):
    f = next(f for f in Chunk(code).functions if f['locals'])
    return empty_string(code, f['locals'][0])


def fewer_upvalue_names(code):
    f = next(f for f in Chunk(code).functions[1:] if f['names'])
    start, end = f['names'][-1]
    count_at = f['names_at']
    count = struct.unpack_from('<i', code, count_at)[0]
    code = code[:start] + code[end:]
    return code[:count_at] + struct.pack('<i', count - 1) + code[count_at + 4:]


def edit_code(blob, name, edit):
    function = blob.global_value(name)
    assert function['tag'] == 8, name + ' is no function'
    at, length = function['code']['at'], function['code']['length']
    code = edit(blob.data[at + 4:at + 4 + length])
    return blob.data[:at] + struct.pack('<I', len(code)) + code + blob.data[at + 4 + length:]


def nil_value(blob, name):
    table = blob.global_value(name)
    for key, value in table['pairs']:
        if key.get('target', key)['tag'] == 12:
            return blob.data[:value['start']] + b'\x00' + blob.data[value['end']:]
    raise SystemExit('no userdata key in ' + name)


def grow_source(blob, name, size):
    table = blob.global_value(name)
    function = next(v.get('target', v) for _, v in table['pairs'] if v.get('target', v)['tag'] == 8)
    source = function['code']['source']
    source = source.get('target', source)
    assert source['tag'] == 4, 'the functions have no text'
    text = source['text'] + b'\n--' + b'x' * size
    start, end = source['start'], source['start'] + 5 + len(source['text'])
    return blob.data[:start] + b'\x04' + struct.pack('<I', len(text)) + text + blob.data[end:]


def collide_keys(blob, name):
    """Lua 5.1 hashes a number by the sum of its double's two 32-bit words, modulo the node count less one
    (made odd): with the high word of 2^52, the low word is the number's own, and the keys below are all
    congruent at the table's final size."""
    table = blob.global_value(name)
    keys = [key for key, _ in table['pairs'] if key['tag'] == 3]
    size = 1
    while size < len(keys):
        size *= 2
    modulus, high = (size - 1) | 1, 0x43300000
    data = bytearray(blob.data)
    for i, key in enumerate(keys):
        struct.pack_into('<II', data, key['start'] + 1, (modulus * i + 7 - high) % (1 << 32), high)
    return bytes(data)


def moved_keys(blob, name, chain):
    """Numbers 2^52 + high * 2^32 + low, whose words add up to 0x43300000 + high + low: the chain's keys at
    node 1, its keys after the head at the top nodes downwards as Lua takes free nodes; its last but one, at
    the node below the top, is moved by the first key after the chain to the next free node, and by each
    key after that to the node below."""
    table = blob.global_value(name)
    keys = [key for key, _ in table['pairs'] if key['tag'] == 3]
    nodes = 1
    while nodes < len(keys):
        nodes *= 2
    modulus, base = (nodes - 1) | 1, 0x43300000
    data = bytearray(blob.data)
    for i, key in enumerate(keys):
        j = i - chain
        position = 1 if j < 0 else nodes - 2 if j == 0 else nodes - chain - j + 1
        low = (position - base - i) % modulus
        struct.pack_into('<II', data, key['start'] + 1, low, base + i)
    return bytes(data)


def lua_string_hash(text):
    """Lua 5.1's hash of a string (lstring.c): of at most 32 of its bytes, from its end, a step apart."""
    h = len(text)
    step = (len(text) >> 5) + 1
    for l1 in range(len(text), step - 1, -step):
        h = (h ^ ((h << 5) + (h >> 2) + text[l1 - 1])) & 0xFFFFFFFF
    return h


def one_hash_strings(blob, name):
    """Each string of the table becomes all 'a' but for its number in four bytes near its end that the hash
    skips: one hash for all, so that Lua puts them in one bucket and compares each, of the same length, with
    those made before it almost to its end."""
    table = blob.global_value(name)
    strings = [v for pair in table['pairs'] for v in pair if v['tag'] == 4]
    length = len(strings[0]['text'])
    assert len(strings) > 1 and all(len(s['text']) == length for s in strings), 'no strings of one length'
    step = (length >> 5) + 1
    numbered = range(length - 5, length - 1)
    assert step > 5 and len(strings) <= 10000, 'the strings are too short or too many'
    data = bytearray(blob.data)
    hashes = set()
    for i, string in enumerate(strings):
        text = bytearray(b'a' * length)
        text[numbered.start:numbered.stop] = b'%04d' % i
        hashes.add(lua_string_hash(text))
        data[string['start'] + 5:string['end']] = text
    assert len(hashes) == 1, 'the strings have more than one hash'
    return bytes(data)


class LuaNumberHash:
    """The hash part of a Lua 5.1 table of number keys 2^52 + high * 2^32 + low (keys as (high, low)), set as
    ltable.c sets a pair, its value nil or not: a key of nil value keeps its node, which a later key whose
    main position is there takes for free, keeping its link."""

    BASE = 0x43300000  # the high word of 2^52's double

    def __init__(self, nodes):
        self.modulus = (nodes - 1) | 1
        self.key = [None] * nodes
        self.nil = [True] * nodes
        self.next = [-1] * nodes
        self.last_free = nodes

    def main_position(self, key):
        high, low = key
        return (self.BASE + high + low) % self.modulus

    def free_position(self):
        """getfreepos: downwards from where the last search stopped, the first node without a key."""
        while self.last_free > 0:
            self.last_free -= 1
            if self.key[self.last_free] is None:
                return self.last_free
        raise AssertionError('the table would grow')

    def new_key(self, key):
        mp = self.main_position(key)
        if not self.nil[mp]:
            n = self.free_position()
            other = self.main_position(self.key[mp])
            if other != mp:
                # The node's key is out of its main position: it moves to the free node.
                while self.next[other] != mp:
                    other = self.next[other]
                self.next[other] = n
                self.key[n], self.nil[n], self.next[n] = self.key[mp], self.nil[mp], self.next[mp]
                self.next[mp] = -1
            else:
                self.next[n] = self.next[mp]
                self.next[mp] = n
                mp = n
        # A node of nil value is taken as it is, its link kept.
        self.key[mp] = key
        return mp

    def set(self, key, is_nil):
        """luaH_set: the key's node, found along its chain or new; where it lies."""
        node = self.main_position(key)
        while node != -1 and self.key[node] != key:
            node = self.next[node]
        if node == -1:
            node = self.new_key(key)
        self.nil[node] = is_nil
        return node


def spliced_keys(count, nodes, per_layer):
    """Keys (high, low), each with whether its value is nil, that set in turn into a table of that many nodes
    splice its chains through nodes of nil value: from node 0, layer after layer, a key of nil value whose
    main position is the head of the last layer's chain, then a key landing on its node and per_layer more of
    the same main position, which head the next layer's chain. Each layer's chain runs on through all the
    layers before."""
    table = LuaNumberHash(nodes)
    keys = []

    def add(position, is_nil):
        high = len(keys)
        key = (high, (position - table.BASE - high) % table.modulus)
        keys.append((key, is_nil))
        return table.set(key, is_nil)

    head = add(0, False)
    while len(keys) + 2 + per_layer <= count:
        joined = add(head, True)
        for _ in range(1 + per_layer):
            add(joined, False)
        head = joined
    return keys


def splice_keys(blob, name, per_layer, all_true):
    """The number keys of each table in the table <global> become those of spliced_keys, in the order the
    save holds them, at the size a table of as many keys is made at; the values of its keys of nil value
    become nil (a tag of the same size as true's), unless all_true."""
    data = bytearray(blob.data)
    tables = [v.get('target', v) for _, v in blob.global_value(name)['pairs'] if v.get('target', v)['tag'] == 7]
    assert tables, 'no tables in ' + name
    made = {}  # the keys for each count of pairs
    for table in tables:
        pairs = table['pairs']
        assert all(k['tag'] == 3 and v['tag'] == 2 for k, v in pairs), 'not number keys of value true'
        if len(pairs) not in made:
            nodes = 1
            while nodes < len(pairs):
                nodes *= 2
            made[len(pairs)] = spliced_keys(len(pairs), nodes, per_layer)
        keys = made[len(pairs)]
        assert len(keys) == len(pairs), '%d keys make %d spliced keys' % (len(pairs), len(keys))
        for ((high, low), is_nil), (key, value) in zip(keys, pairs):
            struct.pack_into('<d', data, key['start'] + 1, 2.0 ** 52 + high * 2.0 ** 32 + low)
            data[value['start']] = 0 if is_nil and not all_true else 2
    return bytes(data)


def main():
    path, command = sys.argv[1], sys.argv[2]
    data = open(path, 'rb').read()
    assert data[-8:] == MARK_TAG, 'no mark'
    blob_at = data.index(b'VLST')
    blob = Blob(data[blob_at:blob_at + u32(data, blob_at - 4)])
    name = sys.argv[3]
    edits = {
        'forprep-to-jmp': lambda: edit_code(blob, name, forprep_to_jmp),
        'call-a-to-zero': lambda: edit_code(blob, name, call_a_to_zero),
        'close-to-jmp': lambda: edit_code(blob, name, close_to_jmp),
        'empty-upvalue-name': lambda: edit_code(blob, name, empty_upvalue_name),
        'fewer-upvalue-names': lambda: edit_code(blob, name, fewer_upvalue_names),
        'empty-local-name': lambda: edit_code(blob, name, empty_local_name),
        'nil-value': lambda: nil_value(blob, name),
        'grow-source': lambda: grow_source(blob, name, int(sys.argv[4])),
        'collide-keys': lambda: collide_keys(blob, name),
        'moved-keys': lambda: moved_keys(blob, name, int(sys.argv[4])),
        'one-hash-strings': lambda: one_hash_strings(blob, name),
        'spliced-keys': lambda: splice_keys(blob, name, int(sys.argv[4]), sys.argv[5:] == ['all-true']),
    }
    edited = edits[command]()
    records = data[:blob_at - 4] + struct.pack('<I', len(edited)) + edited + \
        data[blob_at + len(blob.data):-16]
    name_size = u32(data, len(data) - 16)
    assert zlib.crc32(data[:-12]) == u32(data, len(data) - 12), 'the checksum is not CRC-32'
    records += struct.pack('<I', name_size)
    open(path, 'wb').write(records + struct.pack('<I', zlib.crc32(records)) + MARK_TAG)


if __name__ == '__main__':
    main()
