#!/usr/bin/env python3
"""Writes one locale catalogue <tag>.json per locale of the table.

Usage: make_catalogues.py <table.json> <output directory>

A catalogue holds every message text of the table, in the table's order, each
with a one-element list: its translation for that locale, or "" when the table
has none. A file whose content would not change is left untouched.
"""
import json
import os
import sys


def fail(message):
    sys.exit("make_catalogues.py: " + message)


def load(table_path):
    with open(table_path, encoding="utf-8") as f:
        table = json.load(f)
    messages = table["messages"]
    locales = table["locales"]
    if len(set(messages)) != len(messages):
        fail("a message text is listed twice")
    if len(set(locales)) != len(locales):
        fail("a locale is listed twice")
    translations = {locale: [None] * len(messages) for locale in locales}
    for group in table["translations"]:
        texts = group["texts"]
        if len(texts) != len(messages):
            fail(f"group {group['locales']} has {len(texts)} texts, not {len(messages)}")
        for locale in group["locales"]:
            if locale not in translations:
                fail(f"unknown locale {locale}")
            for index, text in enumerate(texts):
                if text is None:
                    continue
                if not isinstance(text, str) or not text:
                    fail(f"text {index + 1} of {locale} must be a non-empty string or null")
                if translations[locale][index] is not None:
                    fail(f"text {index + 1} of {locale} is given twice")
                translations[locale][index] = text
    return messages, translations


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def main():
    if len(sys.argv) != 3:
        fail("usage: make_catalogues.py <table.json> <output directory>")
    messages, translations = load(sys.argv[1])
    os.makedirs(sys.argv[2], exist_ok=True)
    for locale, texts in translations.items():
        catalogue = {
            "domain": "messages",
            "locale_data": {
                "messages": {m: [t or ""] for m, t in zip(messages, texts)},
            },
        }
        content = json.dumps(catalogue, ensure_ascii=False, indent=2) + "\n"
        write_if_changed(os.path.join(sys.argv[2], locale + ".json"), content)


if __name__ == "__main__":
    main()
