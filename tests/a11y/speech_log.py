"""A speech server for Orca that writes down what it would say.

Orca loads it as a speech-server factory (its settings name this module),
and each utterance becomes one line of the file named by NR_SPEECH_LOG,
flushed at once so that a test can wait for it.
"""
import os

from orca import speechserver


class SpeechServer(speechserver.SpeechServer):
    _active = None

    @staticmethod
    def getFactoryName():
        return "Speech log"

    @staticmethod
    def getSpeechServers():
        return [SpeechServer.getSpeechServer()]

    @staticmethod
    def getSpeechServer(info=None):
        if SpeechServer._active is None:
            SpeechServer._active = SpeechServer()
        return SpeechServer._active

    @staticmethod
    def shutdownActiveServers():
        if SpeechServer._active is not None:
            SpeechServer._active.shutdown()

    def __init__(self):
        super().__init__()
        self._log = open(os.environ["NR_SPEECH_LOG"], "a", encoding="utf-8")

    def _write(self, text):
        if self._log.closed or not text:
            return
        # One utterance a line, whatever line breaks it holds.
        self._log.write(" ".join(str(text).split()) + "\n")
        self._log.flush()

    def getInfo(self):
        return ["Speech log", "speech_log"]

    def getVoiceFamilies(self):
        return []

    def speak(self, text=None, acss=None, interrupt=True):
        self._write(text)

    def speakCharacter(self, character, acss=None):
        self._write(character)

    def speakKeyEvent(self, event, acss=None):
        self._write(f"{event.getKeyName()} {event.getLockingStateString()}")

    def sayAll(self, utteranceIterator, progressCallback):
        for context, _ in utteranceIterator:
            self._write(context.utterance)
            progressCallback(context, speechserver.SayAllContext.COMPLETED)

    def shutdown(self):
        if not self._log.closed:
            self._log.close()
        SpeechServer._active = None

    def reset(self, text=None, acss=None):
        pass

    def stop(self):
        pass
