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

  // The CPU backend needs no GPU, which a hidden page in a headless process may not have. It is
  // chosen before the model is loaded, so the model's weights are made on it too; the CPU
  // backend starts synchronously.
  var backendReady = tf.setBackend('cpu').then(function () { return tf.ready(); });
  // This model's graph reuses a tensor that TensorFlow.js 4 would otherwise free in the middle of
  // a run; kept until the run is over, the intermediate tensors are then freed by hand.
  tf.env().set('KEEP_INTERMEDIATE_TENSORS', true);

  function post(body) {
    window.webkit.messageHandlers.calloutToNative.postMessage(body);
  }

  function messageOf(error) {
    if (error && error.message) return String(error.message);
    return String(error);
  }

  async function classify(source) {
    await backendReady;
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
      if (typeof loaded.disposeIntermediateTensors === 'function') loaded.disposeIntermediateTensors();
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
