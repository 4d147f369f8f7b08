// The browser host's sleep: as emscripten_sleep does it (Asyncify unwinds the
// program's stack, and a timer resumes it), but the timer is set from a
// message task. Every wake of the program runs in a timer's callback, and the
// browser makes a timer set there wait 4 ms at least, which would carry a
// fade step past its retrace; a timer set by a message waits as long as asked.
mergeInto(LibraryManager.library, {
  $zrSleeper: {channel: null, wake: null, ms: 0},
  zr_sleep_ms__deps: ['$zrSleeper', '$safeSetTimeout'],
  zr_sleep_ms: function(ms) {
    Asyncify.handleSleep(function(wakeUp) {
      if (!zrSleeper.channel) {
        zrSleeper.channel = new MessageChannel();
        zrSleeper.channel.port1.onmessage = function() {
          safeSetTimeout(zrSleeper.wake, zrSleeper.ms);
        };
      }
      zrSleeper.wake = wakeUp;
      zrSleeper.ms = ms;
      zrSleeper.channel.port2.postMessage(0);
    });
  },
});
