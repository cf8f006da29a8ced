#!/usr/bin/env python3
"""The mutants of scripts/mutants.sh: which single mistakes a file invites,
which of them a run tries, and the run itself in one scratch tree.

  mutants.py list  --root DIR [--rate R | --per-file K] [--seed S] [--ops a,b]
                   [--equivalent FILE] FILE...      > mutants.tsv
  mutants.py run   --tree DIR --jobs N --timeout T --list mutants.tsv --out results.tsv
  mutants.py report --equivalent FILE results.tsv...

A mutant is one edit of one file: the byte range it replaces, what it puts
there, and a stable id (a hash of the file's path, the text of the lines it
touches, the operator, the change and how many identical mutants precede it
in the file), so that a recorded equivalent mutant keeps its id while code
above or below it moves.

Operators (each a mistake code like this is prone to):
  cmp    a comparison flipped or loosened: < and <=, > and >=, == and !=
  bound  an integer constant moved by one where it bounds something: beside
         a comparison, in an array's size, as a constant's or a default
         argument's value, or added to / taken from a value
  flag   one name dropped from a chain of flags joined by |, or a whole
         `x |= FLAG;`
  call   a statement that is a call (`Foo(...);`, `(void)Foo(...);`,
         `obj.Foo(...);`) or an assignment from one (`x = Foo(...);`) dropped
  check  a guard (an if without else whose branch leaves: return, break,
         continue) never taken, its condition still evaluated
  swap   two adjacent plain statements of one block swapped
  case   a comparison that ignores letter case made exact

Sampling: every mutant of the files is listed in a fixed order; --rate R
keeps a mutant when a hash of (seed, id) falls below R, so a mutant's fate
depends on nothing but its id and the seed; --per-file K keeps, in each
file, the K mutants with the lowest such hash. Recorded equivalent mutants
are left out before sampling.
"""
import argparse
import hashlib
import os
import re
import resource
import signal
import subprocess
import sys
import time

# ---------------------------------------------------------------------------
# Tokens


class Tok:
    __slots__ = ("kind", "text", "start", "end")

    def __init__(self, kind, text, start, end):
        self.kind, self.text, self.start, self.end = kind, text, start, end

    def __repr__(self):
        return "Tok(%s,%r,%d)" % (self.kind, self.text, self.start)


PUNCT = sorted("""
>>= <<= ->* ... :: -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^=
{ } [ ] ( ) ; : , . ? ~ ! + - * / % ^ & | = < > #
""".split(), key=len, reverse=True)
IDENT = re.compile(r"[A-Za-z_]\w*")
NUMBER = re.compile(r"(0[xX][0-9A-Fa-f']+|\d[\d']*(\.\d*)?([eE][+-]?\d+)?)[uUlLfF]*")


def tokenize(src):
    """C++ tokens outside comments and preprocessor lines; strings and
    character literals are one token each (raw strings included)."""
    toks = []
    i, n = 0, len(src)
    line_start = True
    while i < n:
        c = src[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if line_start and c == "#":
            # a preprocessor line, with its continuations
            while i < n and src[i] != "\n":
                if src[i] == "\\" and i + 1 < n and src[i + 1] == "\n":
                    i += 2
                    continue
                if src.startswith("//", i):
                    while i < n and src[i] != "\n":
                        i += 1
                    break
                if src.startswith("/*", i):
                    j = src.find("*/", i + 2)
                    i = n if j < 0 else j + 2
                    continue
                i += 1
            continue
        line_start = False
        if src.startswith("//", i):
            while i < n and src[i] != "\n":
                i += 1
            continue
        if src.startswith("/*", i):
            j = src.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        m = re.match(r'(u8|u|U|L)?R"([^(\s]*)\(', src[i:i + 40])
        if m:
            close = ")" + m.group(2) + '"'
            j = src.find(close, i + m.end())
            j = n if j < 0 else j + len(close)
            toks.append(Tok("str", src[i:j], i, j))
            i = j
            continue
        m = re.match(r"(u8|u|U|L)?(['\"])", src[i:i + 3])
        if m and (m.group(1) is None or True):
            q = m.group(2)
            j = i + m.end()
            while j < n and src[j] != q:
                j += 2 if src[j] == "\\" else 1
            j += 1
            toks.append(Tok("str" if q == '"' else "chr", src[i:j], i, j))
            i = j
            continue
        m = IDENT.match(src, i)
        if m:
            toks.append(Tok("id", m.group(0), i, m.end()))
            i = m.end()
            continue
        m = NUMBER.match(src, i)
        if m:
            toks.append(Tok("num", m.group(0), i, m.end()))
            i = m.end()
            continue
        for p in PUNCT:
            if src.startswith(p, i):
                toks.append(Tok("p", p, i, i + len(p)))
                i += len(p)
                break
        else:
            toks.append(Tok("p", c, i, i + 1))
            i += 1
    return toks


OPEN = {"(": ")", "[": "]", "{": "}"}


def match_close(toks, i):
    """Index of the token closing the bracket at toks[i]."""
    stack = []
    for j in range(i, len(toks)):
        t = toks[j].text
        if toks[j].kind != "p":
            continue
        if t in OPEN:
            stack.append(OPEN[t])
        elif t in (")", "]", "}"):
            if not stack or stack[-1] != t:
                return None
            stack.pop()
            if not stack:
                return j
    return None


# ---------------------------------------------------------------------------
# Statements of function bodies


class Stmt:
    __slots__ = ("kind", "first", "last", "children", "cond", "body", "orelse")

    def __init__(self, kind, first, last):
        self.kind, self.first, self.last = kind, first, last
        self.children = []     # a block's statements
        self.cond = None       # (open paren index, close paren index) of if/while/for/switch
        self.body = None
        self.orelse = None


KEYWORD_STMTS = {"if", "for", "while", "switch", "do", "return", "break", "continue", "goto", "case",
                 "default", "try", "else"}


class Parser:
    def __init__(self, toks):
        self.toks = toks
        self.blocks = []       # every block (a list of statements) of every function body

    def decl_scope(self, i, end):
        """Walks a namespace or class scope from i to end (exclusive)."""
        toks = self.toks
        start = i
        while i < end:
            t = toks[i]
            if t.kind == "p" and t.text == ";":
                start = i + 1
                i += 1
                continue
            if t.kind == "p" and t.text in ("(", "["):
                j = match_close(toks, i)
                if j is None:
                    return
                i = j + 1
                continue
            if t.kind == "p" and t.text == "{":
                j = match_close(toks, i)
                if j is None:
                    return
                head = [x.text for x in toks[start:i]]
                if "namespace" in head or (head and head[0] in ("class", "struct", "union")) or \
                        (head[:1] == ["extern"] and len(head) == 2) or \
                        (len(head) >= 2 and head[0] == "template" and ("class" in head or "struct" in head)
                         and "(" not in head):
                    if "=" not in head and not (head and head[0] == "enum"):
                        self.decl_scope(i + 1, j)
                elif "=" in head or (head and head[0] == "enum") or "enum" in head:
                    pass       # an initializer or an enumeration
                elif "(" in head:
                    self.blocks.append(self.block(i + 1, j))
                i = j + 1
                start = i
                # a class body or initializer ends with ';' too
                continue
            if t.kind == "p" and t.text == "}":
                start = i + 1
            i += 1

    def block(self, i, end):
        stmts = []
        while i < end:
            s = self.stmt(i, end)
            if s is None:
                break
            stmts.append(s)
            i = s.last + 1
        return stmts

    def stmt(self, i, end):
        toks = self.toks
        if i >= end:
            return None
        t = toks[i]
        if t.kind == "p" and t.text == "{":
            j = match_close(toks, i)
            if j is None or j > end:
                return None
            s = Stmt("block", i, j)
            s.children = self.block(i + 1, j)
            self.blocks.append(s.children)
            return s
        if t.kind == "id" and t.text in ("if", "for", "while", "switch"):
            k = i + 1
            if t.text == "if" and k < end and toks[k].text == "constexpr":
                k += 1
            if k >= end or toks[k].text != "(":
                return None
            j = match_close(toks, k)
            if j is None:
                return None
            body = self.stmt(j + 1, end)
            if body is None:
                return None
            s = Stmt(t.text, i, body.last)
            s.cond = (k, j)
            s.body = body
            self.wrap(body)
            if t.text == "if" and body.last + 1 < end and toks[body.last + 1].text == "else":
                orelse = self.stmt(body.last + 2, end)
                if orelse is None:
                    return None
                s.orelse = orelse
                s.last = orelse.last
                self.wrap(orelse)
            return s
        if t.kind == "id" and t.text == "do":
            body = self.stmt(i + 1, end)
            if body is None:
                return None
            self.wrap(body)
            k = body.last + 1
            if k + 1 >= end or toks[k].text != "while" or toks[k + 1].text != "(":
                return None
            j = match_close(toks, k + 1)
            if j is None or j + 1 >= end:
                return None
            s = Stmt("do", i, j + 1)
            s.body = body
            return s
        if t.kind == "id" and t.text in ("case", "default"):
            k = i + 1
            while k < end and not (toks[k].kind == "p" and toks[k].text == ":"):
                k += 1
            return Stmt("label", i, k)
        # a plain statement: up to its ';' outside brackets
        k = i
        while k < end:
            x = toks[k]
            if x.kind == "p" and x.text in OPEN:
                j = match_close(toks, k)
                if j is None:
                    return None
                k = j + 1
                continue
            if x.kind == "p" and x.text == ";":
                break
            k += 1
        if k >= end:
            return None
        kind = "plain"
        if t.kind == "id" and t.text in ("return", "break", "continue", "goto", "throw"):
            kind = "jump"
        return Stmt(kind, i, k)

    def wrap(self, body):
        """A lone statement under if/for/while/else is a block of one, for
        the operators that look at blocks."""
        if body.kind != "block":
            self.blocks.append([body])


# ---------------------------------------------------------------------------
# Mutants


class Mutant:
    __slots__ = ("text", "file", "line", "col", "op", "start", "end", "old", "new", "change", "id")


def line_of(src, pos):
    return src.count("\n", 0, pos) + 1


def lines_text(src, start, end):
    """The text of the whole lines that [start, end) touches, on one line."""
    a = src.rfind("\n", 0, start) + 1
    b = src.find("\n", end)
    b = len(src) if b < 0 else b
    return " ".join(src[a:b].split())


def short(text, n=70):
    text = " ".join(text.split())
    return text if len(text) <= n else text[:n - 3] + "..."


CASE_MAP = {
    # the product's (platform/mbstring.h, lookupqueue's own helpers)
    "MbEqualNoCase": lambda a: "MbEqual(%s)" % ", ".join(a),
    "MbStartsWithNoCase": lambda a: "(std::string_view(%s).rfind(%s, 0) == 0)" % (a[0], a[1]) if len(a) == 2 else None,
    "MbEqualNoCaseDoubleByteExact": lambda a: "(std::string_view(%s) == std::string_view(%s))" % (a[0], a[1]) if len(a) == 2 else None,
    "MbToLower": lambda a: "std::string(%s)" % a[0] if len(a) == 1 else None,
    "FoldAscii": lambda a: "(%s)" % a[0] if len(a) == 1 else None,
    "WideEqualNoCase": lambda a: "((%s) == (%s))" % (a[0], a[1]) if len(a) == 2 else None,
    "WideStartsWithNoCase": lambda a: "((%s).compare(0, (%s).size(), %s) == 0)" % (a[0], a[1], a[1])
    if len(a) == 2 else None,
    "CompareStringOrdinal": lambda a: "CompareStringOrdinal(%s, FALSE)" % ", ".join(a[:4])
    if len(a) == 5 and a[4] == "TRUE" else None,
    # the simulated machine's (sim/names.h and the folds of its areas)
    "EqualNoCase": lambda a: "((%s) == (%s))" % (a[0], a[1]) if len(a) == 2 else None,
    "CompareNoCase": lambda a: "(%s).compare(%s)" % (a[0], a[1]) if len(a) == 2 else None,
    "FoldChar": lambda a: "(%s)" % a[0] if len(a) == 1 else None,
    "UpperAscii": lambda a: "(%s)" % a[0] if len(a) == 1 else None,
}

CMP_FLIP = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
CMP_OPS = set(CMP_FLIP)
FLAG_NAME = re.compile(r"^[A-Z][A-Z0-9_]*[A-Z0-9]$|^k[A-Z]\w*$")
TYPE_NAME = re.compile(r"^(std|string|wstring|string_view|vector|size_t|int|char|bool|long|short|void|"
                       r"unsigned|[A-Z][A-Z0-9_]*[A-Z0-9])$")
TYPE_WORDS = {"const", "constexpr", "static", "auto", "unsigned", "signed", "volatile", "inline", "thread_local"}


class Generator:
    def __init__(self, path, src):
        self.path, self.src = path, src
        self.toks = tokenize(src)
        self.mutants = []
        p = Parser(self.toks)
        p.decl_scope(0, len(self.toks))
        self.blocks = p.blocks
        # statements by their first token, for the operators on expressions
        self.static_assert_ranges = []
        toks = self.toks
        for i, t in enumerate(toks):
            if t.kind == "id" and t.text in ("static_assert", "operator", "template", "alignas", "sizeof",
                                             "decltype", "noexcept") and i + 1 < len(toks):
                if t.text == "operator":
                    self.static_assert_ranges.append((i, i + 2))
                    continue
                if toks[i + 1].text in ("(", "<"):
                    j = match_close(toks, i + 1) if toks[i + 1].text == "(" else self.angle_close(i + 1)
                    if j is not None:
                        self.static_assert_ranges.append((i, j))
        self.in_function = self.function_token_set()

    def angle_close(self, i):
        depth = 0
        for j in range(i, min(len(self.toks), i + 60)):
            t = self.toks[j].text
            if t == "<":
                depth += 1
            elif t == ">":
                depth -= 1
            elif t == ">>":
                depth -= 2
            elif t in (";", "{", "}"):
                return None
            if depth <= 0:
                return j
        return None

    def function_token_set(self):
        """Indexes of the tokens inside function bodies."""
        inside = set()

        def walk(stmts):
            for s in stmts:
                inside.update(range(s.first, s.last + 1))
        for b in self.blocks:
            walk(b)
        return inside

    def excluded(self, i):
        return any(a <= i <= b for a, b in self.static_assert_ranges)

    def add(self, op, start, end, new, change):
        m = Mutant()
        m.file, m.op, m.start, m.end, m.new = self.path, op, start, end, new
        m.old = self.src[start:end]
        m.line = line_of(self.src, start)
        m.col = start - self.src.rfind("\n", 0, start)
        m.text = lines_text(self.src, start, end)
        m.change = change
        self.mutants.append(m)

    # -- cmp
    def op_cmp(self):
        src, toks = self.src, self.toks
        for i, t in enumerate(toks):
            if t.kind != "p" or t.text not in CMP_OPS or self.excluded(i):
                continue
            if t.text in ("<", ">"):
                # a comparison is spaced; a template's brackets are not
                if not (t.start > 0 and src[t.start - 1] in " \t\n" and t.end < len(src) and src[t.end] in " \t\n"):
                    continue
            if t.text in ("==", "!=") and i > 0 and toks[i - 1].text == "operator":
                continue
            new = CMP_FLIP[t.text]
            self.add("cmp", t.start, t.end, new, "`%s` -> `%s`" % (t.text, new))

    # -- bound
    def op_bound(self):
        toks = self.toks
        for i, t in enumerate(toks):
            if t.kind != "num" or self.excluded(i):
                continue
            m = re.match(r"^(0[xX][0-9A-Fa-f]+|\d+)([uUlL]*)$", t.text.replace("'", ""))
            if not m:
                continue
            prev = toks[i - 1].text if i > 0 else ""
            nxt = toks[i + 1].text if i + 1 < len(toks) else ""
            prev2 = toks[i - 2].text if i > 1 else ""
            why = None
            if prev in CMP_OPS or nxt in CMP_OPS:
                why = "compared"
            elif prev in ("+", "-") and i > 1 and (toks[i - 2].kind in ("id", "num") or toks[i - 2].text in (")", "]")):
                why = "offset"
            elif nxt in ("+", "-") and prev not in ("[",) and i + 2 < len(toks) and toks[i + 2].kind in ("id", "num"):
                why = "offset"
            elif prev == "[" and nxt == "]":
                why = "size"
            elif prev == "=" and nxt in (";", ",", ")") and i > 1:
                # a constant's value or a default argument's
                j = i - 2
                words = []
                while j >= 0 and toks[j].text not in (";", "{", "}", "(", ",", ")"):
                    words.append(toks[j].text)
                    j -= 1
                if (nxt == ";" and ("constexpr" in words or "const" in words)) or \
                        (nxt in (",", ")") and toks[j].text in ("(", ",") and len(words) >= 2 and
                         i not in self.in_function):
                    why = "value"
            elif prev == "(" and nxt == ")" and prev2 == "Sleep":
                why = None
            if not why:
                continue
            text = m.group(1)
            base = 16 if text.lower().startswith("0x") else 10
            v = int(text, base)
            for d in (+1, -1):
                w = v + d
                if w < 0:
                    continue
                new = (("0x%X" % w) if base == 16 else str(w)) + m.group(2)
                self.add("bound", t.start, t.end, new, "`%s` -> `%s`" % (t.text, new))

    # -- flag
    def op_flag(self):
        src, toks = self.src, self.toks
        i = 0
        n = len(toks)

        def operand(k):
            """End index (exclusive) of a flag name at k: NAME or a::b::NAME."""
            if k < n and toks[k].kind == "id":
                j = k
                while j + 2 < n and toks[j + 1].text == "::" and toks[j + 2].kind == "id":
                    j += 2
                return j + 1
            return None
        while i < n:
            e = operand(i)
            if e is None or (i > 0 and toks[i - 1].text in (".", "->", "::")):
                i += 1
                continue
            parts = [(i, e)]
            k = e
            while k < n and toks[k].text == "|" and operand(k + 1) is not None:
                e2 = operand(k + 1)
                parts.append((k + 1, e2))
                k = e2
            if len(parts) >= 2 and (k >= n or toks[k].text not in ("(", ".", "->", "[")) and \
                    (i == 0 or toks[i - 1].text not in ("|", "&", "<<", ">>")) and \
                    any(FLAG_NAME.match(toks[b - 1].text) for a, b in parts):
                for idx, (a, b) in enumerate(parts):
                    if idx == 0:
                        start, end = toks[a].start, toks[parts[1][0]].start
                    else:
                        start, end = toks[parts[idx - 1][1] - 1].end, toks[b - 1].end
                    name = src[toks[a].start:toks[b - 1].end]
                    self.add("flag", start, end, "", "drop `%s` from `%s`" % (
                        name, short(src[toks[parts[0][0]].start:toks[parts[-1][1] - 1].end], 60)))
                i = k
                continue
            i = e
        # x |= FLAG;
        for block in self.blocks:
            for s in block:
                if s.kind == "plain" and any(toks[j].text == "|=" for j in range(s.first, s.last)):
                    self.add("flag", toks[s.first].start, toks[s.last].end, "{}",
                             "drop `%s`" % short(src[toks[s.first].start:toks[s.last].end]))

    # -- call, swap, check: on statements
    def call_statement(self, s):
        """Whether a plain statement is a call or an assignment from one."""
        toks = self.toks
        a, b = s.first, s.last   # b is the ';'
        if b - a < 3 or toks[b - 1].text != ")":
            return False
        k = a
        if toks[k].text == "(" and k + 2 < b and toks[k + 1].text == "void" and toks[k + 2].text == ")":
            k += 3
        # a plain assignment: target = call(...)
        j = k
        while j < b and (toks[j].kind == "id" or toks[j].text in (".", "->", "::", "*", "[", "]") or
                         toks[j].kind == "num"):
            j += 1
        if j < b and toks[j].text == "=" and j > k:
            names = [x for x in toks[k:j] if x.kind == "id"]
            # two names in a row are a declaration
            for x, y in zip(toks[k:j], toks[k + 1:j]):
                if x.kind == "id" and y.kind == "id":
                    return False
            if not names or names[0].text in TYPE_WORDS:
                return False
            k = j + 1
        # the callee: a name, a member or a qualified name, maybe with template arguments
        if toks[k].kind != "id" or toks[k].text in KEYWORD_STMTS or toks[k].text in TYPE_WORDS or \
                toks[k].text in ("delete", "new", "sizeof"):
            return False
        j = k + 1
        while j < b and toks[j].text in (".", "->", "::") and j + 1 < b and toks[j + 1].kind == "id":
            j += 2
        if j < b and toks[j].text == "<":
            c = self.angle_close(j)
            if c is None:
                return False
            j = c + 1
        if j >= b or toks[j].text != "(":
            return False
        c = match_close(toks, j)
        if c != b - 1:
            return False
        return True

    def declared_names(self, s):
        toks = self.toks
        a, b = s.first, s.last
        names = set()
        depth = 0
        prev = None
        for j in range(a, b):
            t = toks[j]
            if t.text in ("(", "[", "{"):
                if depth == 0 and prev is not None and prev.kind == "id" and j > a and \
                        toks[j - 2].kind in ("id",) if j - 2 >= a else False:
                    names.add(prev.text)
                depth += 1
            elif t.text in (")", "]", "}"):
                depth -= 1
            elif depth == 0 and t.text in ("=", ";", ","):
                if prev is not None and prev.kind == "id" and j - 2 >= a and \
                        (toks[j - 2].kind == "id" or toks[j - 2].text in ("*", "&", ">", "::")):
                    names.add(prev.text)
            prev = t
        last = toks[b - 1]
        if last.kind == "id" and b - 2 >= a and toks[b - 2].kind == "id":
            names.add(last.text)
        return names

    def names(self, s):
        """The names a statement mentions, without the words of types."""
        return {self.toks[j].text for j in range(s.first, s.last) if self.toks[j].kind == "id" and
                self.toks[j].text not in TYPE_WORDS and not TYPE_NAME.match(self.toks[j].text)}

    def calls(self, s):
        """Whether the statement calls something (a name followed by '(',
        other than a cast or sizeof)."""
        toks = self.toks
        for j in range(s.first, s.last):
            if toks[j].kind == "id" and toks[j + 1].text in ("(", "<") and toks[j].text not in (
                    "sizeof", "static_cast", "reinterpret_cast", "const_cast", "alignof", "decltype"):
                if toks[j + 1].text == "<":
                    c = self.angle_close(j + 1)
                    if c is None or toks[c + 1].text != "(":
                        continue
                if j > s.first and toks[j - 1].kind == "id" and toks[j - 1].text not in ("return", "throw"):
                    # `Type name(args)`: a constructor; it counts when its arguments call
                    continue
                return True
        return False

    def owner_declaration(self, s):
        """A declaration of one of this code's classes (CUniqueKey, CHeldChain
        ...), whose destructor may release something."""
        toks = self.toks
        return bool(self.declared_names(s)) and any(
            toks[j].kind == "id" and re.match(r"^C[A-Z]", toks[j].text) for j in range(s.first, min(s.last, s.first + 3)))

    def written_names(self, s):
        toks = self.toks
        names = set(self.declared_names(s))
        for j in range(s.first, s.last):
            t = toks[j].text
            if t in ("=", "+=", "-=", "*=", "/=", "|=", "&=", "^=", "<<=", ">>=", "%=") and j > s.first:
                k = j - 1
                while k >= s.first and toks[k].text in ("]", ")"):
                    k -= 1
                if toks[k].kind == "id":
                    names.add(toks[k].text)
            elif t in ("++", "--"):
                for k in (j - 1, j + 1):
                    if s.first <= k < s.last and toks[k].kind == "id":
                        names.add(toks[k].text)
        return names

    def op_statements(self, ops):
        src, toks = self.src, self.toks
        for block in self.blocks:
            for idx, s in enumerate(block):
                start, end = toks[s.first].start, toks[s.last].end
                if "call" in ops and s.kind == "plain" and self.call_statement(s) and \
                        not any(toks[j].text == "|=" for j in range(s.first, s.last)):
                    self.add("call", start, end, "{}", "drop `%s`" % short(src[start:end]))
                if "check" in ops and s.kind == "if" and s.orelse is None:
                    body = s.body
                    leaves = body.kind == "jump" or (body.kind == "block" and body.children and
                                                     body.children[-1].kind == "jump")
                    if leaves:
                        a, b = s.cond
                        cs, ce = toks[a + 1].start, toks[b - 1].end
                        cond = src[cs:ce]
                        self.add("check", cs, ce, "(%s) && false" % cond,
                                 "never take `if (%s)`" % short(cond, 60))
                if "swap" in ops and idx + 1 < len(block):
                    t = block[idx + 1]
                    if s.kind == "plain" and t.kind == "plain":
                        a_text = src[start:end]
                        b_start, b_end = toks[t.first].start, toks[t.last].end
                        b_text = src[b_start:b_end]
                        if " ".join(a_text.split()) == " ".join(b_text.split()):
                            continue
                        used = {toks[j].text for j in range(t.first, t.last) if toks[j].kind == "id"}
                        if self.declared_names(s) & used:
                            continue
                        # two statements that call nothing and share no name they
                        # write are independent: the swap changes nothing
                        if not self.calls(s) and not self.calls(t) and \
                                not (self.written_names(s) & self.names(t)) and \
                                not (self.written_names(t) & self.names(s)):
                            continue
                        # nor does one that calls nothing and shares no name with
                        # the other, unless both are owners whose release order
                        # the swap turns round
                        if (not self.calls(s) or not self.calls(t)) and not (self.names(s) & self.names(t)) and \
                                not (self.owner_declaration(s) and self.owner_declaration(t)):
                            continue
                        self.add("swap", start, b_end, b_text + src[end:b_start] + a_text,
                                 "swap `%s` and `%s`" % (short(a_text, 45), short(b_text, 45)))

    # -- case
    def op_case(self):
        src, toks = self.src, self.toks
        for i, t in enumerate(toks):
            if t.kind != "id" or t.text not in CASE_MAP or i + 1 >= len(toks) or toks[i + 1].text != "(":
                continue
            prev = toks[i - 1] if i > 0 else None
            if prev is not None and prev.kind == "id" and prev.text not in ("return",):
                continue   # a declaration or a definition
            if prev is not None and prev.text in ("*", "&") and i > 1 and toks[i - 2].kind == "id":
                continue
            start = t.start
            if prev is not None and prev.text == "::" and i > 1 and toks[i - 2].kind == "id":
                start = toks[i - 2].start
            c = match_close(toks, i + 1)
            if c is None:
                continue
            args, depth, a0 = [], 0, toks[i + 1].end
            for j in range(i + 2, c):
                x = toks[j].text
                if x in OPEN:
                    depth += 1
                elif x in (")", "]", "}"):
                    depth -= 1
                elif x == "," and depth == 0:
                    args.append(src[a0:toks[j].start].strip())
                    a0 = toks[j].end
            args.append(src[a0:toks[c].start].strip())
            new = CASE_MAP[t.text](args)
            if new is None:
                continue
            self.add("case", start, toks[c].end, new, "`%s(...)` -> `%s`" % (t.text, short(new, 60)))

    def generate(self, ops):
        if "cmp" in ops:
            self.op_cmp()
        if "bound" in ops:
            self.op_bound()
        if "flag" in ops:
            self.op_flag()
        self.op_statements(ops)
        if "case" in ops:
            self.op_case()
        # only what lies in function bodies or in constants at file scope
        self.mutants.sort(key=lambda m: (m.start, m.end, m.op, m.new))
        seen = {}
        for m in self.mutants:
            key = (m.file, lines_text(self.src, m.start, m.end), m.op, m.change)
            seen[key] = seen.get(key, 0) + 1
            h = hashlib.sha1("\0".join(list(key) + [str(seen[key])]).encode()).hexdigest()
            m.id = h[:10]
        return self.mutants


ALL_OPS = ["cmp", "bound", "flag", "call", "check", "swap", "case"]


def esc(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def unesc(s):
    out, i = [], 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            out.append({"t": "\t", "n": "\n", "\\": "\\"}[s[i + 1]])
            i += 2
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


# A recorded mutant whose reason begins so is no equivalent: it is a memory
# error (a read or write past an array) that only the sanitizer build of the
# test command (build/native-asan) reports, while the native build the pass
# runs happens to read what it expects. The pass leaves it out as well.
SANITIZER = "sanitizer:"


def read_equivalent(path):
    """id -> (file, reason) from the list of recorded equivalent mutants:
    lines "id | file | line text | change | reason", '#' comments."""
    eq = {}
    if not path or not os.path.exists(path):
        return eq
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = [p.strip() for p in line.split(" | ")]
            if len(parts) < 5 or not re.match(r"^[0-9a-f]{10}$", parts[0]):
                sys.exit("%s:%d: expected 'id | file | line | change | reason'" % (path, n))
            eq[parts[0]] = (parts[1], parts[-1])
    return eq


def sample_key(seed, mid):
    return int(hashlib.sha1(("%s:%s" % (seed, mid)).encode()).hexdigest()[:12], 16) / float(1 << 48)


def cmd_list(a):
    ops = a.ops.split(",") if a.ops else ALL_OPS
    for o in ops:
        if o not in ALL_OPS:
            sys.exit("unknown operator %s (%s)" % (o, ",".join(ALL_OPS)))
    eq = read_equivalent(a.equivalent)
    only = None
    if a.ids:
        if a.ids.startswith("@"):
            with open(a.ids[1:], encoding="utf-8") as f:
                only = {l.split()[0] for l in f if l.strip() and not l.startswith("#")}
        else:
            only = set(a.ids.split(","))
    out = sys.stdout
    total = kept = skipped_eq = skipped_san = 0
    seen_ids = set()
    for rel in a.files:
        with open(os.path.join(a.root, rel), encoding="utf-8", errors="surrogateescape") as f:
            src = f.read()
        ms = Generator(rel, src).generate(ops)
        total += len(ms)
        cands = []
        for m in ms:
            seen_ids.add(m.id)
            if m.id in eq:
                if eq[m.id][1].startswith(SANITIZER):
                    skipped_san += 1
                else:
                    skipped_eq += 1
                continue
            if only is not None and m.id not in only:
                continue
            cands.append(m)
        if a.per_file is not None:
            cands = sorted(cands, key=lambda m: sample_key(a.seed, m.id))[:a.per_file]
            cands.sort(key=lambda m: (m.start, m.end, m.op, m.new))
        elif a.rate < 1.0:
            cands = [m for m in cands if sample_key(a.seed, m.id) < a.rate]
        for m in cands:
            kept += 1
            out.write("\t".join([m.id, m.file, str(m.line), str(m.col), m.op, str(m.start), str(m.end), esc(m.old),
                                 esc(m.new), esc(m.change), esc(short(m.text, 100))]) + "\n")
    stale = [(i, f) for i, (f, _) in eq.items() if f in a.files and i not in seen_ids]
    sys.stderr.write("mutants: %d in %d files, %d recorded equivalent, %d recorded as caught by the sanitizer "
                     "build, %d selected\n" % (total, len(a.files), skipped_eq, skipped_san, kept))
    for i, f in sorted(stale, key=lambda x: x[1]):
        sys.stderr.write("mutants: recorded equivalent %s (%s) matches no mutant any more\n" % (i, f))


def read_list(path):
    ms = []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            m = Mutant()
            m.id, m.file, m.line, m.col, m.op = p[0], p[1], int(p[2]), int(p[3]), p[4]
            m.start, m.end = int(p[5]), int(p[6])
            m.old, m.new, m.change, m.text = unesc(p[7]), unesc(p[8]), unesc(p[9]), unesc(p[10])
            ms.append(m)
    return ms


MEMORY_LIMIT = 0


def limit_memory():
    """Caps each process of a run (children inherit it): a mutant that makes
    a test allocate without end then fails that test with bad_alloc instead
    of taking the machine's memory from the other workers."""
    if MEMORY_LIMIT:
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


def run_group(cmd, cwd, timeout, log):
    """Runs cmd in its own process group; kills the whole group when it
    outlives timeout. (return code or None on timeout, seconds)."""
    t0 = time.time()
    with open(log, "wb") as f:
        p = subprocess.Popen(cmd, cwd=cwd, stdout=f, stderr=subprocess.STDOUT, start_new_session=True,
                             preexec_fn=limit_memory)
        try:
            rc = p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            rc = None
        finally:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()
    return rc, time.time() - t0


def first_failed(log):
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return ""
    m = re.search(r"The following tests FAILED:\s*\n\s*\d+\s*-\s*(\S+)", text)
    if m:
        return m.group(1)
    m = re.search(r"\*\*\*(Failed|Timeout|Exception)[^\n]*", text)
    if m:
        # "n/N Test #k: name ....***Failed"
        line = text[:m.start()].rsplit("\n", 1)[-1]
        m2 = re.search(r"Test\s+#\d+:\s*(\S+)", line)
        return m2.group(1) if m2 else ""
    return ""


def changed_entries(build, stamp):
    """The ctest entries that can see the mutant: those of every suite whose
    executable the build relinked (tests/test_<suite>, entries <suite>.*),
    and the suites that run the programs as processes when a program or
    tool (bin/) was relinked. A suite that holds none of the mutated code
    cannot fail on it."""
    entries = set()
    tests = os.path.join(build, "tests")
    for name in os.listdir(tests):
        p = os.path.join(tests, name)
        if name.startswith("test_") and os.path.isfile(p) and os.access(p, os.X_OK) and \
                os.stat(p).st_mtime_ns >= stamp:
            entries.add(name[len("test_"):])
    binary = os.path.join(build, "bin")
    if os.path.isdir(binary) and any(os.stat(os.path.join(binary, n)).st_mtime_ns >= stamp
                                     for n in os.listdir(binary)):
        entries.update(("process", "simtry"))
    return sorted(entries)


def try_mutant(a, m, path, src, build, tree, logdir):
    """Builds and tests one mutant: (status, seconds, detail)."""
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(src[:m.start] + m.new + src[m.end:])
    t0 = time.time()
    stamp = time.time_ns()
    blog = os.path.join(logdir, m.id + ".build")
    rc, _ = run_group(["ninja", "-C", build, "-j%d" % a.jobs], tree, a.build_timeout, blog)
    detail = ""
    entries = changed_entries(build, stamp) if rc == 0 else []
    if rc is None:
        status, detail = "timeout", "build"
    elif rc != 0:
        status = "nobuild"
    elif not entries:
        status, detail = "survived", "no executable holds the code"
    else:
        tlog = os.path.join(logdir, m.id + ".test")
        rc, _ = run_group(["ctest", "--test-dir", build, "-j%d" % a.jobs, "--stop-on-failure",
                           "--output-on-failure", "--no-tests=error",
                           "-R", "^(%s)\\." % "|".join(entries)], tree, a.timeout, tlog)
        if rc is None:
            status = "timeout"
        elif rc == 0:
            status = "survived"
        else:
            status = "caught"
            detail = first_failed(tlog)
        if status != "survived":
            os.remove(tlog)
    if os.path.exists(blog) and status != "nobuild":
        os.remove(blog)
    return status, time.time() - t0, detail


def cmd_run(a):
    global MEMORY_LIMIT
    MEMORY_LIMIT = int(a.memory * (1 << 30))
    tree = a.tree
    ms = read_list(a.list)
    build = os.path.join(tree, "build", "native")
    pristine = {}
    done = set()
    if os.path.exists(a.out):
        with open(a.out, encoding="utf-8") as f:
            done = {l.split("\t", 1)[0] for l in f if l.strip()}
    logdir = os.path.join(tree, "mutant-logs")
    os.makedirs(logdir, exist_ok=True)
    # A run that was stopped half-way may have left its mutant in the tree,
    # and the object built from it newer than the file's own text: that text
    # goes back, dated now, so that it is rebuilt.
    marker = os.path.join(tree, "mutant-in-progress")
    if os.path.exists(marker):
        with open(marker, encoding="utf-8") as f:
            rel = f.read().strip()
        with open(marker + ".orig", "rb") as f:
            text = f.read()
        with open(os.path.join(tree, rel), "wb") as f:
            f.write(text)
        os.remove(marker)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    out = open(a.out, "a", encoding="utf-8")
    for m in ms:
        if m.id in done:
            continue
        path = os.path.join(tree, m.file)
        if m.file not in pristine:
            with open(path, encoding="utf-8", errors="surrogateescape") as f:
                pristine[m.file] = f.read()
        src = pristine[m.file]
        if src[m.start:m.end] != m.old:
            status, secs, detail = "stale", 0.0, "the file no longer holds the text"
        else:
            with open(marker + ".orig", "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(src)
            with open(marker, "w", encoding="utf-8") as f:
                f.write(m.file)
            try:
                status, secs, detail = try_mutant(a, m, path, src, build, tree, logdir)
            finally:
                with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(src)
                os.remove(marker)
        out.write("\t".join([m.id, m.file, str(m.line), str(m.col), m.op, esc(m.change), status,
                             "%.1f" % secs, detail, esc(m.text)]) + "\n")
        out.flush()
        sys.stdout.write("%s %s:%d:%d %s %s: %s%s (%.0f s)\n" % (
            m.id, m.file, m.line, m.col, m.op, m.change, status, " [" + detail + "]" if detail else "", secs))
        sys.stdout.flush()
    out.close()
    # the tree as it was, built
    run_group(["ninja", "-C", build, "-j%d" % a.jobs], tree, a.build_timeout, os.path.join(logdir, "final.build"))


def cmd_report(a):
    eq = read_equivalent(a.equivalent)
    rows = []
    for p in a.results:
        if not os.path.exists(p):
            continue
        with open(p, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    r = line.rstrip("\n").split("\t")
                    rows.append(dict(id=r[0], file=r[1], line=int(r[2]), col=int(r[3]), op=r[4],
                                     change=unesc(r[5]), status=r[6], secs=float(r[7]),
                                     detail=r[8], text=unesc(r[9])))
    rows.sort(key=lambda r: (r["file"], r["line"], r["col"], r["id"]))
    counts = {}
    for r in rows:
        if r["id"] in eq and r["status"] == "survived":
            r["status"] = "equivalent"
        counts[r["status"]] = counts.get(r["status"], 0) + 1
    for r in rows:
        st = r["status"] + (" [%s]" % r["detail"] if r["detail"] else "")
        print("%s %s:%d:%d %s %s: %s" % (r["id"], r["file"], r["line"], r["col"], r["op"], r["change"], st))
    caught = counts.get("caught", 0) + counts.get("timeout", 0)
    surv = counts.get("survived", 0)
    judged = caught + surv
    print()
    print("caught %d, survived %d, timed out %d (counted as caught), did not build %d, stale %d, "
          "equivalent (recorded) %d" % (counts.get("caught", 0), surv, counts.get("timeout", 0),
                                        counts.get("nobuild", 0), counts.get("stale", 0),
                                        counts.get("equivalent", 0)))
    if judged:
        print("score: %.1f%% (%d of the %d mutants that built and are not recorded equivalent)" % (
            100.0 * caught / judged, caught, judged))
    print("time: %.0f s over the mutants" % sum(r["secs"] for r in rows))
    survivors = [r for r in rows if r["status"] == "survived"]
    if survivors:
        print()
        print("survivors (kill each with a test, or record it in scripts/mutants-equivalent.txt as")
        print("'id | file | line text | change | reason'):")
        for r in survivors:
            print("%s | %s | %s | %s: %s | " % (r["id"], r["file"], r["text"], r["op"], r["change"]))
    return 1 if survivors else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("list")
    p.add_argument("--root", required=True)
    p.add_argument("--rate", type=float, default=1.0)
    p.add_argument("--per-file", type=int)
    p.add_argument("--seed", default="1")
    p.add_argument("--ops")
    p.add_argument("--equivalent")
    p.add_argument("--ids")
    p.add_argument("files", nargs="+")
    p = sub.add_parser("run")
    p.add_argument("--tree", required=True)
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--timeout", type=float, default=120)
    p.add_argument("--build-timeout", type=float, default=900)
    p.add_argument("--memory", type=float, default=4, help="GiB of address space per process (0: no cap)")
    p.add_argument("--list", required=True)
    p.add_argument("--out", required=True)
    p = sub.add_parser("report")
    p.add_argument("--equivalent")
    p.add_argument("results", nargs="+")
    a = ap.parse_args()
    if a.cmd == "list":
        cmd_list(a)
    elif a.cmd == "run":
        cmd_run(a)
    else:
        sys.exit(cmd_report(a))


if __name__ == "__main__":
    main()
