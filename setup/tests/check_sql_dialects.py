#!/usr/bin/python3
"""Parses every statement the corpus generator writes with the SQL parser of its database.

Usage: check_sql_dialects.py <sql_statement_corpus executable>

Kinds 2 and 5 are read as T-SQL, 1 as Oracle and 7 as MySQL, under the session rule the statement
was quoted for (with or without backslash escapes). The Access forms of kinds 3 and 4 and the IP21
forms of kind 6 are read as T-SQL (square-bracket names, TOP) once their "#...#" dates are strings.
A statement fails when it does not parse into exactly one statement, when its "?" markers differ in
number from the values bound to it, when it calls a function its database does not have, or when a
text it should carry as a literal reads back as another text. The historian's minute key (kind 5) must be the Access key (kind 3) built from the
same date parts, each turned into text, so that both give the same unpadded "m/d/yyyy h:n:00".

Written for the python3-sqlglot of Debian 12 (10.6); the exceptions below are what that version
cannot read although the servers do. Its MySQL tokenizer undoes a doubled backslash twice, so the
corpus's texts never hold two backslashes in a row.
"""
import json
import re
import subprocess
import sys

import sqlglot
from sqlglot import exp
from sqlglot.dialects.mysql import MySQL


class MySQLNoBackslashEscapes(MySQL):
    """A MySQL session whose sql_mode holds NO_BACKSLASH_ESCAPES: only "''" escapes a quote."""

    class Tokenizer(MySQL.Tokenizer):
        ESCAPES = ["'"]


# Functions sqlglot 10.6 does not know, per kind, that the database has: a function outside the list
# (say Access's cstr sent to SQL Server) is a fault even though it parses.
OWN_FUNCTIONS = {
    1: {"TO_DATE", "TRUNC"},
    2: set(),
    3: {"CSTR", "HOUR", "MINUTE"},
    4: {"CSTR", "HOUR", "MINUTE"},
    5: {"TOBIGINT"},  # the historian's dbo.ToBigInt
    6: set(),
    7: {"DATE_FORMAT"},
}
HASH_DATE = re.compile(r"#(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)#")
# IP21's CAST(x AS CHAR FORMAT '...') has no reading in sqlglot 10.6: the format is dropped.
IP21_CAST_FORMAT = re.compile(r"(as CHAR) format '[^']*'", re.IGNORECASE)


def dialect_of(record):
    kind = record["kind"]
    if kind == 1:
        return "oracle"
    if kind == 7:
        return "mysql" if record["backslashEscapes"] else MySQLNoBackslashEscapes
    return "tsql"


def readable_text(record):
    sql = record["sql"]
    if record["kind"] in (3, 4):
        sql = HASH_DATE.sub(r"'\1'", sql)
    if record["kind"] == 6:
        sql = IP21_CAST_FORMAT.sub(r"\1", sql)
    return sql


def date_part(node):
    """The date part a piece of a minute key takes, or None when it is no date part."""
    if isinstance(node, (exp.Month, exp.Day, exp.Year)):
        return type(node).__name__.lower()
    if isinstance(node, exp.Anonymous) and node.name.lower() in ("hour", "minute"):
        return node.name.lower()
    if isinstance(node, exp.TimeToStr):
        # sqlglot 10.6 reads DATEPART(unit, x) as a formatting of x; %h stands for the hour.
        fmt = node.args["format"].name
        return {"%m": "month", "%d": "day", "%Y": "year", "%h": "hour", "%H": "hour", "%M": "minute"}.get(fmt)
    return None


def key_pieces(tree):
    """The minute key of the source side as ("text", s) and ("part", unit) pieces, in order."""
    select = tree.find(exp.Subquery).find(exp.Select)
    key = next(e for e in select.expressions if isinstance(e, exp.Alias) and e.alias == "stimestamp").this
    if isinstance(key, exp.Anonymous) and key.name.lower() == "cstr":
        key = key.expressions[0]  # the Access key's outer text conversion
    pieces = []

    def walk(node):
        if isinstance(node, exp.Add):
            walk(node.this)
            walk(node.expression)
        elif isinstance(node, exp.Literal) and node.is_string:
            pieces.append(("text", node.this))
        else:
            converted = isinstance(node, exp.Cast) and node.to.this in (exp.DataType.Type.VARCHAR, exp.DataType.Type.CHAR)
            converted = converted or (isinstance(node, exp.Anonymous) and node.name.lower() == "cstr")
            inner = node.this if isinstance(node, exp.Cast) else node.expressions[0] if converted else node
            part = date_part(inner)
            if not converted or part is None:
                raise AssertionError("key piece is not a date part turned into text: " + node.sql())
            pieces.append(("part", part))

    walk(key)
    return pieces


def check(record):
    """The faults of one statement, as texts."""
    sql = readable_text(record)
    try:
        trees = sqlglot.parse(sql, read=dialect_of(record))
    except Exception as error:  # the tokenizer raises RuntimeError, the parser ParseError
        return ["does not parse: %s" % str(error).splitlines()[0]]
    trees = [t for t in trees if t is not None]
    if len(trees) != 1:
        return ["parses into %d statements" % len(trees)]
    tree = trees[0]
    faults = []
    markers = len(list(tree.find_all(exp.Placeholder)))
    if markers != record["parameters"]:
        faults.append("%d markers for %d bound values" % (markers, record["parameters"]))
    for function in tree.find_all(exp.Anonymous):
        if function.name.upper() not in OWN_FUNCTIONS[record["kind"]]:
            faults.append("the database has no function %s" % function.name)
    strings = {lit.this for lit in tree.find_all(exp.Literal) if lit.is_string}
    for text in record["literals"]:
        if text not in strings:
            faults.append("the text %r does not read back as a literal" % text)
    if record["kind"] == 7 and '"' in record["sql"]:
        faults.append('a double quote names an identifier under ANSI_QUOTES')
    if record["role"] == "minutes" and record["kind"] in (3, 5):
        try:
            record["key"] = key_pieces(tree)
        except (AssertionError, StopIteration, AttributeError, IndexError) as error:
            faults.append("minute key: %s" % error)
    return faults


def main():
    corpus = json.loads(subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout)
    failures = 0
    for record in corpus:
        for fault in check(record):
            failures += 1
            print("kind %d, %s: %s\n    %s" % (record["kind"], record["name"], fault, record["sql"]))
    keys = {}
    for record in corpus:
        if "key" in record:
            keys.setdefault(record["kind"], set()).add(tuple(record["key"]))
    if len(keys.get(3, ())) != 1 or keys.get(5) != keys.get(3):
        failures += 1
        print("the historian's minute keys %s differ from the Access keys %s" % (keys.get(5), keys.get(3)))
    kinds = sorted({r["kind"] for r in corpus})
    print("%d statements of kinds %s checked, %d faults" % (len(corpus), kinds, failures))
    return 1 if failures or kinds != list(range(1, 8)) else 0


if __name__ == "__main__":
    sys.exit(main())
