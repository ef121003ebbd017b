// Language guessing for the hidden detector page.
//
// The page holds TensorFlow.js (the global `tf`) and, once the detector has loaded it from local
// storage, the global `model`: a graph model that takes a one-dimensional tensor of strings and
// gives, for each string, the probabilities of its languages and the languages' names.
//
// guessLanguage(identifier, source) answers exactly once by posting a dictionary of strings to the
// "calloutToNative" handler: {identifier, predictions} on success, where predictions is the JSON
// text of [{language, confidence}], or {identifier, error}.
(function () {
  'use strict';

  var backendReady = null;

  function post(body) {
    window.webkit.messageHandlers.calloutToNative.postMessage(body);
  }

  function messageOf(error) {
    if (error && error.message) return String(error.message);
    return String(error);
  }

  // The CPU backend needs no GPU, which a hidden page in a headless process may not have.
  function ensureBackend() {
    if (!backendReady) backendReady = tf.setBackend('cpu').then(function () { return tf.ready(); });
    return backendReady;
  }

  async function classify(source) {
    await ensureBackend();
    // `model` is a top-level binding of an earlier script, not a property of window.
    var loaded = await model;
    var input = tf.tensor1d([source], 'string');
    var outputs = null;
    try {
      outputs = await loaded.executeAsync(input);
      var tensors = Array.isArray(outputs) ? outputs : [outputs];
      var probabilities = null;
      var labels = null;
      for (var i = 0; i < tensors.length; i++) {
        if (tensors[i].dtype === 'string') labels = tensors[i];
        else probabilities = tensors[i];
      }
      if (!probabilities || !labels) throw new Error('The model gave no languages.');
      var scores = await probabilities.data();
      var names = await labels.data();
      var predictions = [];
      for (var j = 0; j < scores.length && j < names.length; j++) {
        var name = names[j];
        if (typeof name !== 'string') name = new TextDecoder().decode(name);
        predictions.push({ language: name, confidence: scores[j] });
      }
      return predictions;
    } finally {
      input.dispose();
      if (outputs) (Array.isArray(outputs) ? outputs : [outputs]).forEach(function (t) { t.dispose(); });
    }
  }

  window.guessLanguage = function (identifier, source) {
    identifier = String(identifier);
    classify(String(source)).then(function (predictions) {
      post({ identifier: identifier, predictions: JSON.stringify(predictions) });
    }, function (error) {
      post({ identifier: identifier, error: messageOf(error) });
    });
    return true;
  };
})();
