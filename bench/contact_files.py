"""vCard 3.0 files for the import and export cases, made from a fixed seed so that every run
and every machine gets the same bytes: contacts as a phone or a mail program exports them
(FN, N, several TEL with types, EMAIL, ADR, ORG, TITLE, BDAY, NOTE, URL, some accents, lines
folded at 75 octets, CR LF), with or without photos.

usage: contact_files.py plain|photos FILE   (writes one of them, for a look at it)
"""
import base64
import random
import sys

GIVEN = [
    "Anna", "Ben", "Clara", "David", "Elena", "Felix", "Greta", "Hannah", "Igor", "Julia",
    "Karl", "Laura", "Max", "Nina", "Oskar", "Paula", "Quentin", "Rosa", "Stefan", "Tanja",
    "Uwe", "Vera", "Walter", "Xenia", "Yusuf", "Zoë", "José", "François", "Łukasz", "Åsa",
    "Søren", "Björn", "Chloé", "Renée", "Jürgen", "Maël", "Inès", "Ángel", "Dvořák", "Noémie",
    "Margaret", "Thomas", "Olivia", "James", "Sophie", "Lucas", "Emma", "Noah", "Mia", "Liam",
    "Amélie", "Håkon", "Ömer", "Çağla", "Dorota", "Mikuláš", "Žofie", "Ewa", "Tomás", "Ülle",
    "Priya", "Arjun", "Mei", "Hiroshi", "Aiko", "Chen", "Fatima", "Omar", "Leila", "Kwame",
]
FAMILY = [
    "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Hoffmann",
    "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf", "Schröder", "Neumann", "Schwarz",
    "Zimmermann", "Braun", "Krüger", "Hofmann", "Hartmann", "Lange", "Martin", "Dubois", "Lefèvre",
    "Moreau", "Girard", "Bonnet", "García", "Fernández", "López", "Martínez", "Sánchez", "Pérez",
    "Rossi", "Russo", "Ferrari", "Esposito", "Kowalski", "Wiśniewski", "Nowak", "Dvořáková",
    "Novák", "Jensen", "Nielsen", "Andersson", "Johansson", "Ødegård", "Smith", "Johnson",
    "Williams", "Brown", "Jones", "Taylor", "Wilson", "Evans", "O'Brien", "MacLeod", "Yılmaz",
    "Kaya", "Şahin", "Öztürk", "Nguyễn", "Tanaka", "Suzuki", "Wang", "Li", "Patel", "Okafor",
    "van der Berg", "de Vries", "Jansen", "Bakker", "Visser", "Papadopoulos", "Ivanova",
]
MIDDLE = ["A.", "B.", "C.", "M.", "J.", "Maria", "Louise", "Peter", "Marie", "Anne", "Jan"]
PREFIX = ["Dr.", "Prof.", "Mr.", "Ms.", "Mme"]
STREETS = [
    ("Straße des 17. Juni", "Berlin", "", "10623", "Deutschland"),
    ("Hauptstraße", "München", "Bayern", "80331", "Deutschland"),
    ("Rue de la Paix", "Paris", "", "75002", "France"),
    ("Calle de Alcalá", "Madrid", "", "28014", "España"),
    ("Via del Corso", "Roma", "RM", "00186", "Italia"),
    ("Nørregade", "København", "", "1165", "Danmark"),
    ("Main Street", "Springfield", "IL", "62701", "USA"),
    ("Baker Street", "London", "", "NW1 6XE", "United Kingdom"),
    ("Keizersgracht", "Amsterdam", "", "1015 CJ", "Nederland"),
    ("ulica Świętokrzyska", "Warszawa", "", "00-116", "Polska"),
    ("Drottninggatan", "Stockholm", "", "111 51", "Sverige"),
    ("Bahnhofstrasse", "Zürich", "ZH", "8001", "Schweiz"),
]
COMPANIES = [
    "Example GmbH", "Beispiel & Söhne KG", "Acme Corporation", "Société Générale d'Exemple",
    "Nordlicht AS", "Bäckerei Öztürk", "Müller Logistik", "Initech", "Globex Ltd.",
    "Umbrella Foods", "Café Noir", "Stadtwerke Köln", "Universität Heidelberg",
]
DEPARTMENTS = ["", "Sales", "Research", "Human Resources", "Accounting", "IT", "Marketing"]
TITLES = [
    "Engineer", "Senior Account Manager", "Head of Research", "Geschäftsführer", "Buyer",
    "Chargée de clientèle", "Consultant", "Professor", "Nurse", "Project Lead", "Architect",
]
MAIL_HOSTS = ["example.com", "example.org", "example.net", "mail.example.de", "beispiel.de"]
NOTES = [
    "Met at the trade fair in Hannover, 2019. Prefers e-mail; no calls before 10.",
    "Kennt sich mit Steuern aus. Geburtstagsgeschenk: Bücher über Segeln.",
    "Ancienne collègue; parle français, anglais et un peu d'allemand.",
    "Allergic to peanuts; vegetarian. Children: Lea (2012), Jonas (2015).",
    "Call the office line first; the mobile is for emergencies only.",
    "Referred by the tax office; invoices go to the accounting address, not the home one.",
    "Plays the cello in the Sunday orchestra. Lent him \"The Magic Mountain\" in March.",
]
PHONE_TYPES = [("CELL",), ("WORK", "VOICE"), ("HOME", "VOICE"), ("WORK", "FAX"), ("HOME",)]


def escape(value):
    return (value.replace("\\", "\\\\").replace(",", "\\,").replace(";", "\\;")
            .replace("\n", "\\n"))


def fold(line):
    """The line cut into pieces of at most 75 octets, never inside a character, each piece
    after the first starting with a space."""
    data = line.encode("utf-8")
    if len(data) <= 75:
        return line + "\r\n"
    pieces = []
    start, limit = 0, 75
    while start < len(data):
        end = min(start + limit, len(data))
        while end < len(data) and (data[end] & 0xC0) == 0x80:
            end -= 1
        pieces.append(data[start:end].decode("utf-8"))
        start, limit = end, 74
    return "\r\n ".join(pieces) + "\r\n"


def ascii_of(name):
    table = str.maketrans({"ä": "ae", "ö": "oe", "ü": "ue", "ß": "ss", "é": "e", "è": "e",
                           "ë": "e", "á": "a", "à": "a", "å": "a", "ø": "o", "ó": "o", "ô": "o",
                           "ł": "l", "ś": "s", "ń": "n", "ç": "c", "ğ": "g", "ı": "i", "ş": "s",
                           "ž": "z", "ř": "r", "č": "c", "í": "i", "ú": "u", "ễ": "e",
                           "æ": "ae", " ": "", "'": "", "ñ": "n"})
    return "".join(c for c in name.lower().translate(table) if c.isascii() and c.isalnum())


def phone(rng):
    return "+{} {} {}".format(rng.choice(["49", "33", "34", "39", "45", "1", "44", "31"]),
                              rng.randint(20, 999), rng.randint(100000, 99999999))


def card(rng, number, names_used, photo_bytes=0):
    # Distinct names, but for one contact in a hundred who shares a name with another.
    while True:
        given, family = rng.choice(GIVEN), rng.choice(FAMILY)
        middle = rng.choice(MIDDLE) if rng.random() < 0.3 else ""
        prefix = rng.choice(PREFIX) if rng.random() < 0.08 else ""
        fn = " ".join(p for p in (prefix, given, middle, family) if p)
        if fn not in names_used or rng.random() < 0.01:
            break
        if rng.random() < 0.5:
            fn = f"{given} {family} ({rng.choice(COMPANIES)})"
            if fn not in names_used:
                break
    names_used.add(fn)
    lines = ["BEGIN:VCARD", "VERSION:3.0",
             f"N:{escape(family)};{escape(given)};{escape(middle)};{escape(prefix)};",
             f"FN:{escape(fn)}"]
    company = rng.choice(COMPANIES)
    if rng.random() < 0.8:
        department = rng.choice(DEPARTMENTS)
        lines.append(f"ORG:{escape(company)}" + (f";{escape(department)}" if department else ""))
        lines.append(f"TITLE:{escape(rng.choice(TITLES))}")
    for types in rng.sample(PHONE_TYPES, rng.randint(1, 3)):
        lines.append(f"TEL;TYPE={','.join(types)}:{phone(rng)}")
    user = f"{ascii_of(given)}.{ascii_of(family)}"
    lines.append(f"EMAIL;TYPE=INTERNET,HOME:{user}{number}@{rng.choice(MAIL_HOSTS)}")
    if rng.random() < 0.5:
        lines.append(f"EMAIL;TYPE=INTERNET,WORK:{user}@{ascii_of(company)[:12]}.example")
    street, city, region, code, country = rng.choice(STREETS)
    lines.append(f"ADR;TYPE=HOME:;;{escape(f'{street} {rng.randint(1, 240)}')};{escape(city)};"
                 f"{escape(region)};{escape(code)};{escape(country)}")
    if rng.random() < 0.4:
        street, city, region, code, country = rng.choice(STREETS)
        floor = rng.randint(1, 9)
        lines.append(f"ADR;TYPE=WORK:;{floor}. OG;{escape(f'{street} {rng.randint(1, 99)}')};"
                     f"{escape(city)};{escape(region)};{escape(code)};{escape(country)}")
    if rng.random() < 0.7:
        lines.append(f"BDAY:{rng.randint(1940, 2005)}-{rng.randint(1, 12):02}-"
                     f"{rng.randint(1, 28):02}")
    if rng.random() < 0.5:
        lines.append(f"URL:https://www.{ascii_of(company)[:16]}.example/people/{user}")
    note = rng.choice(NOTES)
    if rng.random() < 0.3:
        note += "\n" + rng.choice([n for n in NOTES if n != note])
    lines.append(f"NOTE:{escape(note)}")
    if photo_bytes:
        # A JPEG's first bytes, then noise that base64 cannot shrink.
        picture = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + rng.randbytes(photo_bytes)
        lines.append("PHOTO;ENCODING=b;TYPE=JPEG:" + base64.b64encode(picture).decode())
    lines.append(f"UID:{rng.getrandbits(128):032x}")
    lines.append("END:VCARD")
    return "".join(fold(line) for line in lines)


def plain_vcards(count=10000, seed=19):
    """`count` contacts, about 500 bytes each, no photos."""
    rng = random.Random(seed)
    used = set()
    return "".join(card(rng, i, used) for i in range(count)).encode("utf-8")


def photo_vcards(size=50 * 1024 * 1024, seed=1901):
    """Contacts with a photo of 15 to 45 KB each, as many as make `size` bytes or just over."""
    rng = random.Random(seed)
    used = set()
    parts, total, number = [], 0, 0
    while total < size:
        part = card(rng, number, used, rng.randint(15000, 45000)).encode("utf-8")
        parts.append(part)
        total += len(part)
        number += 1
    return b"".join(parts)


if __name__ == "__main__":
    data = plain_vcards() if sys.argv[1] == "plain" else photo_vcards()
    with open(sys.argv[2], "wb") as f:
        f.write(data)
    print(f"{len(data)} bytes, {data.count(b'BEGIN:VCARD')} contacts")
