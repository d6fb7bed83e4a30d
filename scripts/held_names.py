"""The names C++ code holds a value of one kind in, whatever they are called: what the window checks read
calls on. Shared by scripts/check-window-waits and scripts/check-window-placement.

A value is held by a name declared of its type (by value, pointer or reference; a parameter, a lambda's
too), by a name declared `auto` from an expression that makes one, by each element of a list of them (a
range-for over the list, a structured binding, a generic lambda's parameter in a call given the list), and
reached through a holder: a list, map, pair, optional or smart pointer of them, or an iterator into one
(`all.first()->geometry()`, `pending[key].wait()`, `it->second.get()`, `(*it)->size()`).
"""

import re


def nested_arguments(depth):
    """A parenthesised argument list with parentheses nested `depth` deep inside it (lambdas, calls)."""
    inner = r"[^()]*"
    for _ in range(depth):
        inner = rf"(?:[^()]|\({inner}\))*"
    return rf"\({inner}\)"


ARGUMENTS = nested_arguments(3)
# A template's arguments, templates nested two deep inside them: `<QString, QFuture<QList<int>>>`.
TEMPLATE = r"<(?:[^<>;{}]|<(?:[^<>;{}]|<[^<>;{}]*>)*>)*>"
# What reaches an element of a list, a map, a pair, an optional, a smart pointer or an iterator.
ELEMENT = (r"(?:\s*(?:\.|->)\s*(?:first|last|front|back|at|value|constFirst|constLast|takeFirst|takeLast|"
           r"takeAt|get|data|second|key|begin|cbegin|constBegin|find|constFind|lower_bound|lowerBound)\b"
           rf"\s*(?:{ARGUMENTS})?|\s*\[[^\]]*\])")
# A declaration's name after its type: `QScreen* s`, `const QScreen &s`, `QThread *const t`.
DECLARED = r"\s*(?:const\s*)?[*&]*\s*(?:const\s+)?(\w+)\b(?!\s*::)"
# `auto`, `const auto&`, `auto* const`; then one name or a structured binding.
AUTO = r"\b(?:const\s+)?auto\s*(?:const\s*)?[*&]*\s*(?:const\s+)?(?:(\w+)|\[([^\]]*)\])"


def _words(text):
    return re.findall(r"\b[A-Za-z_]\w*\b", text)


def held_names(code, kind, makers, lists):
    """The names in `code` that hold a value of `kind` (a pattern of its type), and those that hold such
    values (`holders`). `makers` is a pattern of an expression that makes one (`screenAt(`), `lists` one of
    an expression that yields a list of them (`screens`). Returns (names, holders)."""
    names = {match.group(1) for match in re.finditer(rf"(?:{kind}){DECLARED}", code)}
    holders = set()
    for match in re.finditer(rf"(?<![#\w])[A-Za-z_][\w:]*\s*({TEMPLATE}){DECLARED}", code):
        if re.search(rf"(?:{kind})", match.group(1)):
            holders.add(match.group(2))

    def yields(expression):
        """What `expression` gives: "list" for a list of the kind (`QGuiApplication::screens()`, a holder
        named alone), "value" for one of them or an element reached through a list, else None."""
        whole = re.fullmatch(rf"\s*(?:std::as_const\s*\(\s*)?(?:[\w:]+\s*(?:{ARGUMENTS})?\s*(?:->|\.)\s*)*"
                             rf"([\w:]+)\s*(?:{ARGUMENTS})?\s*\)?\s*", expression)
        if whole and (whole.group(1) in holders or re.fullmatch(lists, whole.group(1).split("::")[-1])):
            return "list"
        if re.search(makers, expression) or re.search(rf"\b(?:{lists})\b", expression):
            return "value"
        return "value" if any(word in holders or word in names for word in _words(expression)) else None

    def bind(match):
        single, binding = match.group(1), match.group(2)
        return {single} if single else set(_words(binding))

    # Until nothing new is found: a name deduced from another deduced name holds the kind too.
    while True:
        found, lists_found = set(), set()
        for match in re.finditer(rf"{AUTO}\s*=\s*([^;]*);", code):
            given = yields(match.group(3))
            if given == "list":
                lists_found |= bind(match)
            elif given:
                found |= bind(match)
        # Each element of a list, and every name bound from one.
        for match in re.finditer(rf"\bfor\s*\(\s*{AUTO}\s*:\s*((?:[^()]|{ARGUMENTS})*)\)", code):
            if yields(match.group(3)):
                found |= bind(match)
        # A generic lambda's parameters, in a call (an algorithm) given a list of them before it.
        for match in re.finditer(rf"\(([^;]*?)\[[^\]]*\]\s*\(([^()]*)\)", code):
            if yields(match.group(1)):
                found |= {each.group(1) for each in re.finditer(rf"\bauto{DECLARED}", match.group(2))}
        found -= names
        lists_found -= holders
        if not found and not lists_found:
            return names, holders
        names |= found
        holders |= lists_found


def calls_on(names, holders, methods):
    """A pattern of a call of one of `methods` on a value held in `names` or reached through `holders`,
    or None when there are none."""
    def reach(held):
        alternatives = "|".join(sorted(re.escape(name) for name in held))
        return rf"\b(?:{alternatives})\b\s*(?:{ARGUMENTS})?"

    patterns = []
    if names:
        patterns.append(rf"(?:\(\s*\*\s*{reach(names)}\s*\)|\bstd::as_const\s*\(\s*{reach(names)}\s*\)"
                        rf"|{reach(names)}){ELEMENT}*\s*(?:->|\.)")
    if holders:
        # A holder's own `.get()` or `.value()` is no call on what it holds: an element is reached first,
        # by an accessor, `->` or a dereference (`(*it)->size()`).
        patterns.append(rf"\(\s*\*\s*{reach(holders)}\s*\){ELEMENT}*\s*(?:->|\.)"
                        rf"|(?:\bstd::as_const\s*\(\s*{reach(holders)}\s*\)|{reach(holders)})"
                        rf"(?:{ELEMENT}+\s*(?:->|\.)|\s*->)")
    if not patterns:
        return None
    return re.compile(rf"(?:{'|'.join(patterns)})\s*(?:{methods})\s*\(")
