"""pdf.text through the helper process: page text, limits, locked files and paths that are no PDF."""
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import HELPER, Helper  # noqa: E402

NOT_READ = {"code": "not_found", "message": "That PDF could not be read."}
LOCKED = {"code": "not_supported", "message": "That PDF needs a password."}
INVALID = {"code": "bad_input", "message": "The Mac helper request is invalid."}
FAILED = {"code": "helper_failed", "message": "The Mac helper could not finish this operation."}


def make_pdf(pages, locked=False):
    """A PDF whose pages each show one line of text ("" gives a page without text)."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for text in pages:
        stream = "BT /F1 12 Tf 72 720 Td (%s) Tj ET" % text if text else ""
        kids.append("%d 0 R" % (len(objects) + 1))
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       "/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (len(objects) + 2))
        objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(pages))
    extra = ""
    if locked:
        # A standard security handler whose empty user password does not open the file.
        objects.append("<< /Filter /Standard /V 1 /R 2 /P -44 /O <%s> /U <%s> >>" % ("1" * 64, "2" * 64))
        extra = " /Encrypt %d 0 R /ID [<%s> <%s>]" % (len(objects), "a" * 32, "a" * 32)
    out = "%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += "%d 0 obj\n%s\nendobj\n" % (i + 1, body)
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += "".join("%010d 00000 n \n" % off for off in offsets)
    out += "trailer\n<< /Size %d /Root 1 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, extra, xref)
    return out.encode()


class PdfText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.helper = Helper()
        cls.dir = cls.helper.home.path("pdfs")
        os.makedirs(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.helper.stop()

    def file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def ask(self, path, max_chars=100, timeout=10.0):
        self.helper.send("p", "pdf.text", {"path": path, "maxChars": max_chars})
        return self.helper.read_json(timeout)

    def test_pages_joined_and_cut(self):
        a, b, c = "A" * 10, "B" * 10, "C" * 10
        path = self.file("abc.pdf", make_pdf([a, b, c]))
        for limit, text in [(100, a + "\n" + b + "\n" + c), (10, a), (11, a + "\n"), (15, a + "\nBBBB"),
                            (1048577, a + "\n" + b + "\n" + c)]:
            with self.subTest(limit=limit):
                self.assertEqual(self.ask(path, limit), {"id": "p", "ok": True, "result": {"pages": 3, "text": text}})

    def test_exact_answer_line(self):
        path = self.file("two.pdf", make_pdf(["Hello", "World/2"]))
        self.helper.send("line", "pdf.text", {"path": path, "maxChars": 50})
        self.assertEqual(self.helper.read_line(),
                         b'{"id":"line","ok":true,"result":{"pages":2,"text":"Hello\\nWorld\\/2"}}')

    def test_empty_pages_and_documents(self):
        self.assertEqual(self.ask(self.file("gap.pdf", make_pdf(["AAA", "", "CCC"])))["result"],
                         {"pages": 3, "text": "AAA\n\nCCC"})
        self.assertEqual(self.ask(self.file("none.pdf", make_pdf([])))["result"], {"pages": 0, "text": ""})

    def test_locked(self):
        self.assertEqual(self.ask(self.file("locked.pdf", make_pdf(["secret"], locked=True))),
                         {"id": "p", "ok": False, "error": LOCKED})

    def test_paths_that_are_no_pdf(self):
        fifo = os.path.join(self.dir, "pipe.pdf")
        os.mkfifo(fifo)
        for path in [os.path.join(self.dir, "missing.pdf"), self.file("notes.txt", b"plain text\n"), self.dir,
                     "/dev/zero", fifo]:
            with self.subTest(path=path):
                started = time.monotonic()
                self.assertEqual(self.ask(path, timeout=5.0), {"id": "p", "ok": False, "error": NOT_READ})
                self.assertLess(time.monotonic() - started, 5.0)
        # The helper still serves after all of them.
        self.assertEqual(self.ask(self.file("after.pdf", make_pdf(["ok"])))["result"], {"pages": 1, "text": "ok"})

    def test_an_endless_file_that_claims_no_size_is_read_no_further(self):
        started = time.monotonic()
        self.assertEqual(self.ask("/proc/self/pagemap", timeout=5.0), {"id": "p", "ok": False, "error": NOT_READ})
        self.assertLess(time.monotonic() - started, 2.0)

    def test_a_long_document_is_read_while_other_requests_and_sigterm_are_served(self):
        path = self.file("long.pdf", make_pdf(["P%09d" % i for i in range(40000)]))
        with Helper() as helper:
            helper.send("long", "pdf.text", {"path": path, "maxChars": 1048577})
            time.sleep(0.1)
            helper.send("quick", "no.such")
            first = helper.read_json(timeout=30)
            self.assertEqual(first["id"], "quick")
            answer = helper.read_json(timeout=60)
            self.assertEqual(answer["id"], "long")
            self.assertEqual(answer["result"]["pages"], 40000)
            self.assertEqual(len(answer["result"]["text"]), 40000 * 11 - 1)
        with Helper() as helper:
            # Serving first, so the signal meets the helper and not the sandbox that starts it.
            self.assertEqual(helper.answer("ready", "no.such")["id"], "ready")
            helper.send("long", "pdf.text", {"path": path, "maxChars": 1048577})
            time.sleep(0.1)
            sent = time.monotonic()
            helper.terminate()
            self.assertEqual(helper.wait(5), 0)
            self.assertLess(time.monotonic() - sent, 1.5)

    def test_arguments_outside_the_schema(self):
        for args in [{"path": "relative.pdf", "maxChars": 5}, {"path": "/a.pdf", "maxChars": 1048578},
                     {"path": "/a.pdf", "maxChars": 0}, {"path": "/a.pdf"}]:
            with self.subTest(args=args):
                self.helper.send("bad", "pdf.text", args)
                self.assertEqual(self.helper.read_json(), {"id": "bad", "ok": False, "error": INVALID})

    def test_without_its_pdf_module_the_helper_fails_the_request_and_serves_on(self):
        # A copy of the helper in a folder of its own has no lib/vantle/ beside it.
        folder = tempfile.mkdtemp(prefix="vantle-nomodule-")
        try:
            os.mkdir(os.path.join(folder, "bin"))
            helper_copy = shutil.copy(HELPER, os.path.join(folder, "bin"))
            path = self.file("fine.pdf", make_pdf(["fine"]))
            with Helper(cmd=[helper_copy]) as helper:
                for _ in range(2):
                    self.assertEqual(helper.answer("p", "pdf.text", {"path": path, "maxChars": 10}),
                                     {"id": "p", "ok": False, "error": FAILED})
                self.assertEqual(helper.answer("after", "no.such"), {"id": "after", "ok": False, "error": INVALID})
        finally:
            shutil.rmtree(folder, ignore_errors=True)



if __name__ == "__main__":
    unittest.main()
