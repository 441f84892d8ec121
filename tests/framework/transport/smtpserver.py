#!/usr/bin/python3
# A local SMTP server for the tests, on 127.0.0.1 and a free port, ended by
# the end of its standard input (so it goes with the test that started it).
#
#   smtpserver.py [--mode smtp|drop|garbage|silent] [--auth USER:PASSWORD]
#                 [--no-dsn] [--starttls]
#
# With --starttls the server insists on STARTTLS, with a certificate for
# 127.0.0.1 made for the run (openssl), and prints "CERT <file>" first: the
# certificate, for a client to trust. Prints "PORT <n>" once it listens. In mode smtp (aiosmtpd, offering DSN
# unless --no-dsn is given) every accepted
# message is printed as one line "MESSAGE <json>" with the envelope sender,
# the recipients, the MAIL and RCPT parameters, the time of arrival (seconds
# since the epoch) and the data in base64.
# Commands on standard input, one a line:
#   refuse <address>   answer RCPT for the address with 550
#   allow <address>    accept it again
#   stall              leave the next message's DATA unanswered (it is not
#                      recorded) and print "STALLED"
#   hold               keep the next message's DATA unanswered and print
#                      "HELD", until
#   release            accepts the held message as usual
# The other modes stand for broken servers: drop greets and closes the
# connection after the first command, garbage answers with lines that are
# no SMTP, silent accepts the connection and never says anything.
import argparse
import asyncio
import base64
import json
import os
import ssl
import subprocess
import sys
import tempfile
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def emit(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


# aiosmtpd itself knows no delivery status notifications: this one offers
# them and takes their parameters (they are recorded with the others).
class DsnSMTP(SMTP):
    def _getparams(self, params):
        result = super()._getparams(params)
        if result is not None:
            for key in ("RET", "ENVID", "NOTIFY", "ORCPT"):
                result.pop(key, None)
        return result


class Handler:
    def __init__(self):
        self.refused = set()
        self.stall = False
        self.dsn = True
        self.hold = False
        self.released = asyncio.Event()

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.dsn:
            responses.insert(len(responses) - 1, "250-DSN")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected: not here" % address
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 2.1.5 Ok"

    async def handle_DATA(self, server, session, envelope):
        if self.stall:
            self.stall = False
            emit("STALLED")
            await asyncio.Event().wait()
        if self.hold:
            self.hold = False
            self.released.clear()
            emit("HELD")
            await self.released.wait()
        record = {
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "mail_options": envelope.mail_options,
            "rcpt_options": envelope.rcpt_options,
            "time": time.time(),
            "data": base64.b64encode(envelope.original_content or envelope.content).decode("ascii"),
        }
        emit("MESSAGE " + json.dumps(record))
        return "250 2.0.0 Ok: queued"


def authenticator_for(credentials):
    user, _, password = credentials.partition(":")

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == user and auth_data.password.decode() == password)
        return AuthResult(success=ok, handled=False)

    return authenticate


async def broken(mode, reader, writer):
    try:
        if mode == "drop":
            writer.write(b"220 orvel.test ESMTP\r\n")
            await writer.drain()
            await reader.readline()
        elif mode == "garbage":
            writer.write(b"HELLO THERE, this is no mail server\r\n")
            await writer.drain()
            while await reader.readline():
                writer.write(b"what?\r\n")
                await writer.drain()
        elif mode == "silent":
            while await reader.read(1024):
                pass
    finally:
        writer.close()


def tls_context(folder):
    key = os.path.join(folder, "key.pem")
    cert = os.path.join(folder, "cert.pem")
    # Only the common name: a host name check against 127.0.0.1 finds it there.
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    emit("CERT " + cert)
    return context


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="smtp")
    parser.add_argument("--auth")
    parser.add_argument("--no-dsn", action="store_true")
    parser.add_argument("--starttls", action="store_true")
    args = parser.parse_args()
    loop = asyncio.get_running_loop()
    handler = Handler()
    handler.dsn = not args.no_dsn

    folder = tempfile.TemporaryDirectory()
    context = tls_context(folder.name) if args.starttls else None

    if args.mode == "smtp":
        def factory():
            kwargs = {"hostname": "orvel.test", "decode_data": False}
            if context:
                kwargs.update(tls_context=context, require_starttls=True)
            if args.auth:
                kwargs.update(authenticator=authenticator_for(args.auth), auth_required=True,
                              auth_require_tls=False)
            return (SMTP if args.no_dsn else DsnSMTP)(handler, **kwargs)
        server = await loop.create_server(factory, host="127.0.0.1", port=0)
    else:
        server = await asyncio.start_server(lambda r, w: broken(args.mode, r, w), host="127.0.0.1", port=0)
    emit("PORT %d" % server.sockets[0].getsockname()[1])

    done = asyncio.Event()

    def command():
        line = sys.stdin.readline()
        if not line:
            done.set()
            return
        word, _, rest = line.strip().partition(" ")
        if word == "refuse":
            handler.refused.add(rest)
        elif word == "allow":
            handler.refused.discard(rest)
        elif word == "stall":
            handler.stall = True
        elif word == "hold":
            handler.hold = True
        elif word == "release":
            handler.released.set()
        emit("OK " + word)

    loop.add_reader(sys.stdin.fileno(), command)
    await done.wait()
    server.close()
    folder.cleanup()


asyncio.run(main())
