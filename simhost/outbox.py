"""The host's summary e-mail: an RFC 5322 message, kept as a .eml file in the outbox folder
and handed to an SMTP server only when one is configured."""

import datetime
import email.message
import email.policy
import email.utils
import smtplib

from simhost.files import write_atomically


def compose(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
            total_time, strategy, from_addr):
    message = email.message.EmailMessage(policy=email.policy.SMTP)
    message["From"] = str(from_addr)
    message["To"] = str(to_addr)
    message["Subject"] = f"{strategy} run at {casino}, {table}: {result}"
    message["Date"] = email.utils.formatdate(localtime=True)
    message["Message-ID"] = email.utils.make_msgid(domain="simhost.localhost")
    message.set_content("\n".join([
        f"Result: {result}",
        f"Casino: {casino}",
        f"Table: {table}",
        f"Strategy: {strategy}",
        f"Base unit: {base_unit} {currency}",
        f"Starting balance: {initial_balance} {currency}",
        f"Goal: {goal} {currency}",
        f"Final balance: {balance} {currency}",
        f"Duration: {total_time}",
    ]) + "\n")
    return message


class Outbox:
    def __init__(self, folder, smtp_host="", smtp_port=25, report=print):
        self.folder = folder
        self.smtp_host = smtp_host
        self.smtp_port = smtp_port
        self.report = report
        folder.mkdir(parents=True, exist_ok=True)

    def messages(self):
        """The paths of the messages in the outbox folder."""
        return set(self.folder.glob("*.eml"))

    def post(self, message, name):
        """Writes ``message`` as ``name``.eml (a number added if that is taken), sends it when
        a server is configured, and returns the file's path."""
        stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
        path = self.folder / f"{stamp}-{name}.eml"
        count = 1
        while path.exists():
            count += 1
            path = self.folder / f"{stamp}-{name}-{count}.eml"
        write_atomically(path, message.as_bytes())
        if self.smtp_host:
            try:
                with smtplib.SMTP(self.smtp_host, self.smtp_port, timeout=30) as server:
                    server.send_message(message)
            except (OSError, smtplib.SMTPException) as error:
                self.report(f"The e-mail was not sent ({error}); it stays in {path}.")
        return path
