#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the benchmark documents: lines of English-like words of about 80 characters, and
one file that is a single 10 MB line. Fixed seed, so every machine gets the same bytes.
With --shapes also files of shapes that cost an editor per line or per break opportunity:
100 MB of empty lines, a 20 MB single line of random bytes, 100 MB of one letter with no break.
With --scripts also text that must be shaped: a 10 MB single line of Arabic words with Latin
digits, a 10 MB single line with a combining mark after every third letter, and 100 MB of
lines in Devanagari, Cyrillic and CJK in turn.

Marker words, none of which occurs anywhere else (case ignored):
  zqxfirst  once, near the start (Find Previous from the end)
  zqxlast   once, on the last line (Find Next from the top)
  zqxabsent never (Find Next that finds nothing)
"""
import argparse
import os
import random

SEED = 20261221
MB = 1 << 20

# Common English words by rough frequency; "the" is first, so Replace All has plenty to do.
WORDS = """the of and to a in is it you that he was for on are with as his they be at one have
this from or had by hot word but what some we can out other were all there when up use your how
said an each she which do their time if will way about many then them write would like so these
her long make thing see him two has look more day could go come did number sound no most people my
over know water than call first who may down side been now find any new work part take get place
made live where after back little only round man year came show every good me give our under name
very through just form sentence great think say help low line differ turn cause much mean before
move right boy old too same tell does set three want air well also play small end put home read
hand port large spell add even land here must big high such follow act why ask men change went
light kind off need house picture try us again animal point mother world near build self earth
father head stand own page should country found answer school grow study still learn plant cover
food sun four between state keep eye never last let thought city tree cross farm hard start might
story saw far sea draw left late run while press close night real life few north open seem together
next white children begin got walk example ease paper group always music those both mark often
letter until mile river car feet care second book carry took science eat room friend began idea
fish mountain stop once base hear horse cut sure watch color face wood main enough plain girl usual
young ready above ever red list though feel talk bird soon body dog family direct pose leave song
measure door product black short numeral class wind question happen complete ship area half rock
order fire south problem piece told knew pass since top whole king space heard best hour better
true during hundred five remember step early hold west ground interest reach fast verb sing listen
six table travel less morning ten simple several vowel toward war lay against pattern slow center
love person money serve appear road map rain rule govern pull cold notice voice unit power town fine
certain fly fall lead cry dark machine note wait plan figure star box noun field rest correct able
pound done beauty drive stood contain front teach week final gave green quick develop ocean warm
free minute strong special mind behind clear tail produce fact street inch multiply nothing course
stay wheel full force blue object decide surface deep moon island foot system busy test record boat
common gold possible plane stead dry wonder laugh thousand ago ran check game shape equate miss
brought heat snow tire bring yes distant fill east paint language among""".split()
WEIGHTS = [1.0 / (rank + 2.7) for rank in range(len(WORDS))]
PUNCT = [",", ",", ".", ".", ".", ";", ":", "?", "!"]


def line_pool(rng, count):
    pool = []
    for _ in range(count):
        target = rng.randint(64, 96)
        words = []
        length = -1
        sentence_start = True
        while length < target:
            w = rng.choices(WORDS, WEIGHTS)[0]
            if sentence_start:
                w = w.capitalize()
                sentence_start = False
            if rng.random() < 0.09:
                p = rng.choice(PUNCT)
                w += p
                sentence_start = p in ".?!"
            words.append(w)
            length += len(w) + 1
        pool.append(" ".join(words))
    return pool


def write_lines(path, size, rng, pool):
    with open(path, "w", encoding="ascii", newline="\n") as out:
        written = 0
        index = 0
        while written < size - 120:
            chunk = rng.choices(pool, k=20000)
            if index == 0:
                chunk[2] = chunk[2] + " zqxfirst"
            text = "\n".join(chunk) + "\n"
            if written + len(text) > size - 120:
                text = text[: size - 120 - written]
                text = text[: text.rfind("\n") + 1]
                if not text:
                    break
            out.write(text)
            written += len(text)
            index += 1
        out.write("And so the story ends here with zqxlast and nothing more.\n")


def write_long_line(path, size, rng, pool):
    with open(path, "w", encoding="ascii", newline="\n") as out:
        written = 0
        first = True
        while written < size - 200:
            text = " ".join(rng.choices(pool, k=20000)) + " "
            if first:
                text = text[:300] + "zqxfirst " + text[300:]
                first = False
            text = text[: size - 200 - written]
            out.write(text)
            written += len(text)
        out.write("and so the story ends here with zqxlast and nothing more.\n")


def write_empty_lines(path, size, rng, pool):
    with open(path, "wb") as out:
        out.write(b"\n\nzqxfirst\n")
        left = size - 11 - 8
        block = b"\n" * MB
        while left > 0:
            out.write(block[:left])
            left -= len(block)
        out.write(b"zqxlast\n")


def write_random_line(path, size, rng, pool):
    # No line break in it; every other byte value, valid UTF-8 or not, may occur.
    data = bytearray(rng.randbytes(size + size // 64)).translate(None, b"\n\r")
    data[300:300] = b"zqxfirst"
    data = data[: size - 8] + b"zqxlast\n"
    with open(path, "wb") as out:
        out.write(data)


def write_one_char(path, size, rng, pool):
    # The markers are letters too, so nothing in the file allows a break.
    with open(path, "wb") as out:
        out.write(b"x" * 300 + b"zqxfirst")
        left = size - 308 - 7
        block = b"x" * MB
        while left > 0:
            out.write(block[:left])
            left -= len(block)
        out.write(b"zqxlast")


SHAPES = [("emptylines-100M.txt", 100, write_empty_lines),
          ("randomline-20M.txt", 20, write_random_line),
          ("onechar-100M.txt", 100, write_one_char)]


# The same words in Cyrillic letters, every eighth line in CJK characters instead.
CYRILLIC = str.maketrans("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
                         "абцдефгхийклмнопярстужвьызАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗ")


def non_latin_pool(pool):
    result = []
    for index, line in enumerate(pool):
        if index % 8 == 7:
            result.append("".join(chr(0x4E00 + (ord(c) * 37 + index) % 0x5000) if c != " "
                                  else "\u3001" for c in line[: len(line) // 2]))
        else:
            result.append(line.translate(CYRILLIC))
    return result


def write_non_latin(path, size, rng, pool):
    pool = non_latin_pool(pool)
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        written = 0
        while written < size - 200:
            text = "\n".join(rng.choices(pool, k=20000)) + "\n"
            data = text.encode("utf-8")
            if written + len(data) > size - 200:
                data = data[: size - 200 - written]
                data = data[: data.rfind(b"\n") + 1]
                if not data:
                    break
                text = data.decode("utf-8")
            out.write(text)
            written += len(data)
        out.write("И так кончается история, zqxlast.\n")


# Letters to Arabic letters (joining), to Devanagari consonants, and vowels to vowel signs.
ARABIC = str.maketrans("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
                       "ابتثجحخدذرزسشصضطظعغفقكلمنه" "ابتثجحخدذرزسشصضطظعغفقكلمنه")
DEVANAGARI_CONSONANTS = "कखगघचछजझटठडढतथदधनपफबभमयरलवशषसह"
DEVANAGARI_SIGNS = {"a": "\u093E", "e": "\u0947", "i": "\u093F", "o": "\u094B", "u": "\u0941"}
MARKS = ["\u0301", "\u0308", "\u0323", "\u0302"]


def to_devanagari(line):
    out = []
    for c in line.lower():
        if c in DEVANAGARI_SIGNS and out and out[-1] in DEVANAGARI_CONSONANTS:
            out.append(DEVANAGARI_SIGNS[c])
        elif c.isalpha():
            out.append(DEVANAGARI_CONSONANTS[(ord(c) - 97) % len(DEVANAGARI_CONSONANTS)])
        else:
            out.append(c)
    return "".join(out)


def with_marks(line):
    out = []
    letters = 0
    for c in line:
        out.append(c)
        if c.isalpha():
            letters += 1
            if letters % 3 == 0:
                out.append(MARKS[letters // 3 % len(MARKS)])
    return "".join(out)


def arabic_words(line, rng):
    words = line.translate(ARABIC).split(" ")
    for i in range(0, len(words), 5):
        words[i] = str(rng.randint(1, 2099))
    return " ".join(words)


def write_single_line(path, size, pieces):
    """Writes `pieces` (a callable giving the next chunk of text) as one line of `size` bytes,
    with the markers near its start and at its end."""
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        written = 0
        first = True
        while written < size - 200:
            text = pieces() + " "
            if first:
                text = text[:300] + " zqxfirst " + text[300:]
                first = False
            data = text.encode("utf-8")
            if written + len(data) > size - 200:
                text = data[: size - 200 - written].decode("utf-8", "ignore")
                data = text.encode("utf-8")
            out.write(text)
            written += len(data)
        out.write("zqxlast\n")


def write_arabic_line(path, size, rng, pool):
    write_single_line(path, size, lambda: " ".join(arabic_words(l, rng)
                                                   for l in rng.choices(pool, k=2000)))


def write_marks_line(path, size, rng, pool):
    write_single_line(path, size, lambda: " ".join(with_marks(l) for l in rng.choices(pool, k=2000)))


def write_mixed_scripts(path, size, rng, pool):
    cyrillic_cjk = non_latin_pool(pool)
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("zqxfirst\n")
        written = len("zqxfirst\n")
        while written < size - 200:
            lines = []
            for index in rng.choices(range(len(pool)), k=20000):
                kind = index % 3
                lines.append(to_devanagari(pool[index]) if kind == 0 else
                             cyrillic_cjk[index] if kind == 1 else
                             cyrillic_cjk[index - index % 8 + 7])
            data = ("\n".join(lines) + "\n").encode("utf-8")
            if written + len(data) > size - 200:
                data = data[: size - 200 - written]
                data = data[: data.rfind(b"\n") + 1]
                if not data:
                    break
            out.write(data.decode("utf-8"))
            written += len(data)
        out.write("zqxlast\n")


SCRIPTS = [("arabicline-10M.txt", 10, write_arabic_line),
           ("marksline-10M.txt", 10, write_marks_line),
           ("mixedscripts-100M.txt", 100, write_mixed_scripts)]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "out", "docs"))
    parser.add_argument("--sizes", default="1,10,100,200", help="MB of the line files")
    parser.add_argument("--long-line", type=int, default=10, help="MB of the one-line file")
    parser.add_argument("--shapes", action="store_true", help="also the files of unusual shape")
    parser.add_argument("--scripts", action="store_true", help="also the files that need shaping")
    parser.add_argument("--non-latin", type=int, default=0, help="MB of the Cyrillic and CJK file")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    pool = line_pool(random.Random(SEED), 60000)
    jobs = [("words-%dM.txt" % int(s), int(s), write_lines) for s in args.sizes.split(",") if s]
    if args.long_line:
        jobs.append(("longline-%dM.txt" % args.long_line, args.long_line, write_long_line))
    if args.shapes:
        jobs += SHAPES
    if args.scripts:
        jobs += SCRIPTS
    if args.non_latin:
        jobs.append(("nonlatin-%dM.txt" % args.non_latin, args.non_latin, write_non_latin))
    for name, mb, writer in jobs:
        path = os.path.join(args.out, name)
        stamp = path + ".seed"
        if os.path.exists(path) and os.path.exists(stamp) and open(stamp).read() == str(SEED):
            continue
        # Each file has its own stream, so adding a size never changes another file.
        writer(path, mb * MB, random.Random("%d-%s" % (SEED, name)), pool)
        with open(stamp, "w") as f:
            f.write(str(SEED))
        print(path)


if __name__ == "__main__":
    main()
